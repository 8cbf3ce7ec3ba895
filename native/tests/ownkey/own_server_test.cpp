// The user's own model server: the address rules, the model list read as
// hostile input, and the relay against the provider stand-in serving as a
// model server on the loopback interface, with the real keyring.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netdb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "foundation/http_client.h"
#include "loopback_server.h"
#include "ownkey/own_key.h"
#include "ownkey/own_server.h"
#include "provider/provider_stand_in.h"
#include "stores/secure_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

using stand_ins::ProviderStandIn;

constexpr const char* kHttpElsewhere =
    "Kestrium sends documents to another computer only over a secure connection. Use the server's https:// address, "
    "or run the server on this computer.";
constexpr const char* kNotAnAddress =
    "That isn't a server address. Type it as it starts in your browser, for example http://127.0.0.1:11434.";

TEST(OwnServerAddress, HttpOnlyToThisComputerHttpsAnywhere) {
    const struct {
        const char* typed;
        const char* base;  // empty: refused with `error`
        bool loopback;
        const char* error;
    } cases[] = {
        // The servers' documented defaults, as their guides print them.
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434", true, ""},       // Ollama
        {"http://localhost:11434/v1/", "http://localhost:11434", true, ""},   // Ollama's OpenAI base_url
        {"http://localhost:1234/v1", "http://localhost:1234", true, ""},      // LM Studio
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true, ""},         // llama.cpp's server
        {"  HTTP://LocalHost:8000/V1  ", "http://localhost:8000", true, ""},  // vLLM, typed loosely
        {"http://[::1]:11434", "http://[::1]:11434", true, ""},
        {"http://127.8.9.10:5000", "http://127.8.9.10:5000", true, ""},
        {"https://models.firm.example/v1", "https://models.firm.example", false, ""},
        {"https://gw.firm.example/openai/v1", "https://gw.firm.example/openai", false, ""},
        {"https://10.0.0.5:8443", "https://10.0.0.5:8443", false, ""},
        {"https://[2001:db8::1]/v1", "https://[2001:db8::1]", false, ""},
        // Plain http to another computer would carry documents in the clear.
        {"http://10.0.0.5:8000", "", false, kHttpElsewhere},
        {"http://models.firm.example/v1", "", false, kHttpElsewhere},
        {"http://127.0.0.1.nip.io:11434", "", false, kHttpElsewhere},
        {"http://localhost.firm.example", "", false, kHttpElsewhere},
        {"http://128.0.0.1", "", false, kHttpElsewhere},
        {"http://[::2]:80", "", false, kHttpElsewhere},
        {"http://0.0.0.0:11434", "", false, kHttpElsewhere},
        // Whatever is not an address.
        {"", "", false, "Type your model server's address first."},
        {"   ", "", false, "Type your model server's address first."},
        {"127.0.0.1:11434", "", false,
         "Start the address with http:// or https://, for example http://127.0.0.1:11434."},
        {"ftp://127.0.0.1", "", false,
         "Start the address with http:// or https://, for example http://127.0.0.1:11434."},
        {"http://user:pw@127.0.0.1:11434", "", false,
         "Leave any user name or password out of the address, and put the key in the Key field."},
        {"https://models.firm.example/v1?key=1", "", false,
         "Type only the server's address, without anything after a ? or #."},
        {"http://127.0.0.1:99999", "", false, kNotAnAddress},
        {"http://127.0.0.1:", "", false, kNotAnAddress},
        {"http://127.0.0.1:1a", "", false, kNotAnAddress},
        {"http://", "", false, kNotAnAddress},
        {"https://models firm.example", "", false, kNotAnAddress},
        {"https://models.firm.example/v1\n", "https://models.firm.example", false, ""},  // a pasted line break
        {"https://models.firm.example/a\tb", "", false, kNotAnAddress},
        {"https://m\xC3\xA9.example", "", false, kNotAnAddress},
        {"https://models.firm.example/../v1", "", false, kNotAnAddress},
        {"https://a..example", "", false, kNotAnAddress},
        {"https://[::1", "", false, kNotAnAddress},
        {"https://[zz]/v1", "", false, kNotAnAddress},
        // Numbers a resolver or curl reads otherwise than four decimal
        // parts: curl looks "127.0.0.09" up as a name, and reads "010" as
        // octal, so only plain decimal counts as this computer.
        {"http://127.0.0.09:11434", "", false, kHttpElsewhere},
        {"http://127.0.0.010:11434", "", false, kHttpElsewhere},
        {"http://127.000.0.1", "", false, kHttpElsewhere},
        {"http://2130706433", "", false, kHttpElsewhere},
        {"http://0x7f.1", "", false, kHttpElsewhere},
        {"http://127.1", "", false, kHttpElsewhere},
        {"http://127.0.0.1.", "", false, kHttpElsewhere},
        {"http://127.0.0.1.evil.example", "", false, kHttpElsewhere},
        {"http://localhost.", "", false, kHttpElsewhere},
        {"http://[::ffff:127.0.0.1]", "", false, kNotAnAddress},
        {"http://[0:0:0:0:0:0:0:1]", "", false, kHttpElsewhere},
        {"http://127.0.0.1:11434@evil.example", "", false,
         "Leave any user name or password out of the address, and put the key in the Key field."},
        {"http://127.0.0.1:65536", "", false, kNotAnAddress},
        {"http://127.0.0.1:0", "", false, kNotAnAddress},
        {"http://xn--m-nfa.example", "", false, kHttpElsewhere},
        {"https://models.firm.example/%2e%2e/v1", "", false, kNotAnAddress},
        {"https://models.firm.example/%2E./v1", "", false, kNotAnAddress},
        // Whole endpoints pasted from a guide: the base is the part before.
        {"http://localhost:11434/v1/chat/completions", "http://localhost:11434", true, ""},
        {"http://127.0.0.1:1234/v1/models/", "http://127.0.0.1:1234", true, ""},
        {"https://gw.firm.example/openai/v1/chat/completions", "https://gw.firm.example/openai", false, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_server_address(c.typed);
        if (*c.base) {
            ASSERT_TRUE(parsed.ok()) << c.typed << ": " << parsed.error();
            EXPECT_EQ(parsed->base, c.base) << c.typed;
            EXPECT_EQ(parsed->loopback, c.loopback) << c.typed;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.typed << " gave " << parsed->base;
            EXPECT_EQ(parsed.error(), c.error) << c.typed;
        }
    }
    EXPECT_EQ(parse_server_address("https://" + std::string(2001, 'a')).error(), kNotAnAddress);
}

TEST(OwnServerModels, ReadsEachServersListAsHostileInput) {
    // Ollama's /v1/models: {"object":"list","data":[{"id","object":"model",
    // "created","owned_by":"library"}]}; vLLM adds max_model_len; llama.cpp's
    // server adds meta.n_ctx_train (and a "models" list of its own).
    const auto ollama = parse_model_list(
        R"({"object":"list","data":[{"id":"llama3.2:latest","object":"model","created":1,"owned_by":"library"},)"
        R"({"id":"qwen2.5:14b","object":"model","created":2,"owned_by":"library"}]})");
    ASSERT_TRUE(ollama);
    ASSERT_EQ(ollama->models.size(), 2u);
    EXPECT_EQ(ollama->models[0].id, "llama3.2:latest");
    EXPECT_EQ(ollama->models[0].context, std::nullopt);
    const auto vllm = parse_model_list(
        R"({"object":"list","data":[{"id":"meta-llama/Llama-3.1-8B-Instruct","object":"model","owned_by":"vllm",)"
        R"("root":"meta-llama/Llama-3.1-8B-Instruct","parent":null,"max_model_len":8192,"permission":[]}]})");
    ASSERT_TRUE(vllm);
    EXPECT_EQ(vllm->models[0].context, 8192);
    const auto llama_cpp = parse_model_list(
        R"({"models":[{"name":"m.gguf","model":"m.gguf"}],"object":"list","data":[{"id":"m.gguf","object":"model",)"
        R"("owned_by":"llamacpp","meta":{"n_ctx_train":131072,"n_vocab":128256}}]})");
    ASSERT_TRUE(llama_cpp);
    EXPECT_EQ(llama_cpp->models[0].id, "m.gguf");
    EXPECT_EQ(llama_cpp->models[0].context, 131072);

    const auto hostile = parse_model_list(
        R"({"data":[{"id":42},{"id":""},{"id":"a\u0007b"},"text",{"id":"ok"},{"id":"ok"},)"
        R"({"id":"<img src=x onerror=alert(1)>","max_model_len":-5},{"id":"big","max_model_len":1e300},)"
        R"({"id":")" +
        std::string(257, 'x') + R"("}]})");
    ASSERT_TRUE(hostile);
    ASSERT_EQ(hostile->models.size(), 3u);
    EXPECT_EQ(hostile->models[0].id, "ok");
    // Shown as text by the page; here it only has to be kept as it is.
    EXPECT_EQ(hostile->models[1].id, "<img src=x onerror=alert(1)>");
    EXPECT_EQ(hostile->models[1].context, std::nullopt);
    EXPECT_EQ(hostile->models[2].context, std::nullopt);

    std::string many = R"({"data":[)";
    for (int i = 0; i < 400; ++i) many += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + "\"}";
    const auto capped = parse_model_list(many + "]}");
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->models.size(), longest_model_list);
    EXPECT_TRUE(capped->more);

    for (const char* body : {"", "not json", "[]", R"({"data":{}})", R"({"object":"list"})", "<html>Ollama is running"})
        EXPECT_FALSE(parse_model_list(body)) << body;

    // As deep as the 4 MiB the relay reads allows, closed and unclosed.
    const std::size_t depth = 2 * 1024 * 1024 - 16;
    EXPECT_FALSE(parse_model_list(std::string(depth, '[')));
    const auto nested = parse_model_list(R"({"data":[{"id":"deep","meta":)" + std::string(depth / 2, '[') +
                                         std::string(depth / 2, ']') + "}]}");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->models.at(0).id, "deep");
}

TEST(OwnServerMessages, SayWhatFailedInWordsALawyerCanActOn) {
    const auto at = [](const char* typed) { return *parse_server_address(typed); };
    EXPECT_EQ(server_unreachable_message(at("http://127.0.0.1:11434")),
              "Nothing answered at http://127.0.0.1:11434 \u2014 is Ollama running?");
    EXPECT_EQ(server_unreachable_message(at("http://localhost:1234/v1")),
              "Nothing answered at http://localhost:1234 \u2014 is LM Studio running?");
    EXPECT_EQ(server_unreachable_message(at("http://127.0.0.1:8080")),
              "Nothing answered at http://127.0.0.1:8080 \u2014 is llama.cpp's server running?");
    EXPECT_EQ(server_unreachable_message(at("http://127.0.0.1:5001")),
              "Nothing answered at http://127.0.0.1:5001 \u2014 is your model server running?");
    EXPECT_EQ(server_unreachable_message(at("https://models.firm.example:8080")),
              "Nothing answered at https://models.firm.example:8080 \u2014 check the address, and that this computer "
              "can reach your firm's network.");
    const auto ollama = at("http://127.0.0.1:11434");
    const struct {
        long status;
        const char* body;
        const char* model;
        std::string message;
    } cases[] = {
        // Ollama's answer for a model it does not have.
        {404, R"({"error":{"message":"model \"llama9\" not found, try pulling it first","type":"api_error"}})",
         "llama9",
         "Your model server at http://127.0.0.1:11434 doesn't have the model \u201cllama9\u201d. Pick another model, "
         "or load this one on the server first."},
        {404, "", "",
         "Your model server at http://127.0.0.1:11434 has no list of models. Check the address: it is the part "
         "before /v1/chat/completions."},
        {401, R"({"error":{"message":"Unauthorized"}})", "m",
         "Your model server at http://127.0.0.1:11434 didn't accept the key. Check the key under Account \u2192 Your "
         "own key, or leave it empty if the server needs none. Nothing was sent."},
        {301, "", "m",
         "Your model server at http://127.0.0.1:11434 sent Kestrium to another address (status 301). Kestrium "
         "doesn't follow that: type the address the server moved to."},
        {429, "", "m", "Your model server at http://127.0.0.1:11434 is busy. Wait a minute and try again."},
        // vLLM's refusal of a prompt too long for the model, quoted as text.
        {400,
         R"({"object":"error","message":"This model's maximum context length is 8192 tokens.\nHowever, you requested 9000 tokens.","type":"BadRequestError","param":null,"code":400})",
         "m",
         "Your model server at http://127.0.0.1:11434 answered with status 400. It said: \u201cThis model's maximum "
         "context length is 8192 tokens. However, you requested 9000 tokens.\u201d"},
        {400,
         R"({"error":{"message":"This model's maximum context length is 8192 tokens.\nHowever, you requested 9000.","type":"BadRequestError","code":400}})",
         "m",
         "Your model server at http://127.0.0.1:11434 answered with status 400. It said: \u201cThis model's maximum "
         "context length is 8192 tokens. However, you requested 9000.\u201d"},
        // llama.cpp's and Ollama's native shape.
        {500, R"({"error":"model runner has unexpectedly stopped"})", "m",
         "Your model server at http://127.0.0.1:11434 answered with status 500. It said: \u201cmodel runner has "
         "unexpectedly stopped\u201d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server_error_message(ollama, c.status, c.body, c.model), c.message) << c.status << c.body;
    const auto long_error = server_error_message(ollama, 500, R"({"error":")" + std::string(1000, 'e') + "\"}", "m");
    EXPECT_LT(long_error.size(), 450u);
}

class OwnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTRIUM_REQUIRE_KEYRING_OR_SKIP();
        server.open_to_all();
        server.serve_models({{"llama3.2:latest"}, {"qwen2.5:14b", 4096}});
        ASSERT_TRUE(server.start());
    }

    SecureStore& store() { return host.host.get<SecureStore>(); }
    std::optional<std::string> stored(const char* key) { return store().read(key).value(); }

    Result<json> connect(const std::string& address, const std::string& key, const std::string& model) {
        auto set = host.call("set_own_server", {{"address", address}, {"key", key}});
        if (!set) return set;
        auto picked = host.call("set_own_server_model", {{"model", model}});
        if (!picked) return picked;
        return host.call("check_own_key", json::object());
    }

    Result<json> complete(const std::string& body, std::vector<json>& messages, const std::string& id = "r1") {
        const std::size_t before = host.channel_messages.size();
        auto reply =
            host.call("own_key_complete", {{"requestId", id}, {"body", body}, {"onEvent", {{"__channel__", 7}}}});
        for (std::size_t i = before; i < host.channel_messages.size(); ++i)
            messages.push_back(host.channel_messages[i].second);
        return reply;
    }

    ProviderStandIn server{std::vector<std::string>{}};
    testing::HostFixture host;
};

constexpr const char* kAsk =
    R"({"model":"llama3.2:latest","max_tokens":8000,"affinity_id":"run-1","messages":[{"role":"user","content":"Hi"}]})";

TEST_F(OwnServerTest, ConnectsListsChecksAndStreamsWithoutAKey) {
    const auto set = host.call("set_own_server", {{"address", server.origin() + "/v1/"}, {"key", ""}});
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set.value(), (json{{"address", server.origin()}, {"on_this_computer", true}}));
    // No model yet: nothing may route a request to the server.
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
              (json{{"provider", nullptr}, {"has_key", false}}));
    const auto listed = host.call("list_own_server_models", json::object());
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(),
              (json{{"ok", true}, {"message", ""}, {"models", {"llama3.2:latest", "qwen2.5:14b"}}, {"more", false}}));
    EXPECT_EQ(server.seen().back().path, "/v1/models");
    EXPECT_EQ(server.seen().back().authorization, "");

    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "llama3.2:latest"}}).ok());
    EXPECT_EQ(host.call("check_own_key", json::object()).value(),
              (json{{"ok", true},
                    {"message", "Connected to the model server on this computer. Nothing you send leaves it."}}));
    const auto check = json::parse(server.seen().back().body);
    EXPECT_EQ(check["model"], "llama3.2:latest");
    EXPECT_EQ(check["max_tokens"], 1);
    EXPECT_EQ(check["stream_options"]["include_usage"], true);
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(), (json{{"provider", "own_server"},
                                                                             {"has_key", true},
                                                                             {"address", server.origin()},
                                                                             {"model", "llama3.2:latest"},
                                                                             {"on_this_computer", true},
                                                                             {"context", nullptr}}));

    std::vector<json> messages;
    const auto reply = complete(kAsk, messages);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(messages.front(), json::parse(R"({"t":"status","status":200,"body":""})"));
    EXPECT_EQ(messages.back(), json::parse(R"({"t":"end"})"));
    const auto sent = server.seen().back();
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(sent.authorization, "");
    const auto body = json::parse(sent.body);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["stream_options"]["include_usage"], true);
    EXPECT_EQ(body.contains("affinity_id"), false);
    EXPECT_EQ(body["max_tokens"], 8000);  // this model's context is not reported

    // Signing out clears the server with the keys.
    ASSERT_TRUE(host.call("clear_own_key", json::object()).ok());
    EXPECT_EQ(stored("kt.ownkey.server.v1"), std::nullopt);
    EXPECT_EQ(stored("kt.ownkey.provider"), std::nullopt);
    EXPECT_EQ(complete(kAsk, messages).error(), "own_key_plan");
}

TEST_F(OwnServerTest, SendsTheChosenModelForEveryRequestWithinItsContext) {
    ASSERT_EQ(connect(server.origin(), "Bearer  firm-key-123 ", "qwen2.5:14b").value()["ok"], true);
    EXPECT_EQ(stored("kt.ownkey.secret"), "firm-key-123");
    EXPECT_EQ(server.seen().back().authorization, "Bearer firm-key-123");
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value()["context"], 4096);
    const struct {
        std::string body;
        int max_tokens;
    } cases[] = {
        // Whatever model the page named, the server gets the chosen one.
        {R"({"model":"anthropic-claude-opus-5.5","max_tokens":8000,"messages":[{"role":"user","content":"Hi"}]})",
         4096 - 1},
        {R"({"model":"anthropic-claude-5.5-haiku","max_tokens":300,"messages":[{"role":"user","content":"Hi"}]})", 300},
        // Three characters a token leave room for a long prompt.
        {R"({"model":"m","max_tokens":8000,"messages":[{"role":"user","content":")" + std::string(3000, 'a') +
             R"("}]})",
         4096 - 1000},
        {R"({"model":"m","max_tokens":8000,"messages":[{"role":"user","content":")" + std::string(30000, 'a') +
             R"("}]})",
         1},
    };
    for (const auto& c : cases) {
        std::vector<json> messages;
        ASSERT_TRUE(complete(c.body, messages).ok());
        const auto sent = json::parse(server.seen().back().body);
        EXPECT_EQ(sent["model"], "qwen2.5:14b");
        EXPECT_EQ(sent["max_tokens"], c.max_tokens) << c.body.substr(0, 60);
        EXPECT_EQ(server.seen().back().authorization, "Bearer firm-key-123");
    }
}

TEST_F(OwnServerTest, ARefusedModelAndAStoppedServerAreSaidInWords) {
    // A model the server stopped serving after it was picked.
    ASSERT_EQ(connect(server.origin(), "", "qwen2.5:14b").value()["ok"], true);
    server.serve_models({{"llama3.2:latest"}});
    EXPECT_EQ(host.call("check_own_key", json::object()).value(),
              (json{{"ok", false},
                    {"message", "Your model server at " + server.origin() +
                                    " doesn't list that model any more. Pick one from the list again."}}));
    // The pick is forgotten, so nothing routes to it.
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value()["has_key"], false);
    std::vector<json> messages;
    EXPECT_EQ(complete(kAsk, messages).error(), "own_key_plan");
    // Picked again without a check (or taken away between the check and a
    // request), the server's refusal reaches the page in words.
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "qwen2.5:14b"}}).ok());
    ASSERT_TRUE(complete(kAsk, messages).ok());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["status"], 404);
    EXPECT_EQ(messages[0]["body"], "Your model server at " + server.origin() +
                                       " doesn't have the model \u201cqwen2.5:14b\u201d. Pick another model, or load "
                                       "this one on the server first.");

    const std::string origin = server.origin();
    server.serve_models({{"qwen2.5:14b"}});
    // Nothing listens there any more.
    auto gone = std::make_unique<ProviderStandIn>(std::vector<std::string>{});
    ASSERT_TRUE(gone->start());
    const std::string gone_origin = gone->origin();
    gone.reset();
    ASSERT_TRUE(host.call("set_own_server", {{"address", gone_origin}, {"key", ""}}).ok());
    EXPECT_EQ(host.call("list_own_server_models", json::object()).value(),
              (json{{"ok", false},
                    {"message", "Nothing answered at " + gone_origin + " \u2014 is your model server running?"},
                    {"models", json::array()},
                    {"more", false}}));
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "qwen2.5:14b"}}).ok());
    EXPECT_EQ(host.call("check_own_key", json::object()).value()["message"],
              "Nothing answered at " + gone_origin + " \u2014 is your model server running?");
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "qwen2.5:14b"}}).ok());
    messages.clear();
    EXPECT_EQ(complete(kAsk, messages).error(),
              "Nothing answered at " + gone_origin + " \u2014 is your model server running?");
    EXPECT_TRUE(messages.empty());
}

// A server on this computer loading a large model answers its status and
// then nothing for a long while; a Stop must not wait for its first word.
TEST_F(OwnServerTest, ACheckWhoseAnswerCarriesAnErrorIsNoConnection) {
    // vLLM and llama.cpp's server report a failure found after the status
    // (the model ran out of memory) inside the stream; a gateway passes an
    // `event: error` on. The check's one token then never came, and every
    // question would fail the same way.
    const struct {
        ProviderStandIn::StreamError form;
    } cases[] = {{ProviderStandIn::StreamError::object}, {ProviderStandIn::StreamError::event}};
    for (const auto& c : cases) {
        ProviderStandIn::Rule rule;
        rule.text = "OK";
        rule.stream_error = c.form;
        rule.error = "CUDA out of memory.\nTried to allocate 2 GiB";
        rule.error_after_chunks = 0;
        server.rules({rule});
        EXPECT_EQ(connect(server.origin(), "", "llama3.2:latest").value(),
                  (json{{"ok", false},
                        {"message", "Your model server at " + server.origin() +
                                        " began to answer with llama3.2:latest, then reported a failure. It said: "
                                        "\u201cCUDA out of memory. Tried to allocate 2 GiB\u201d"}}));
        // Nothing unconfirmed routes a request.
        EXPECT_EQ(host.call("get_own_key_status", json::object()).value()["has_key"], false);
    }
    server.rules({});
    EXPECT_EQ(connect(server.origin(), "", "llama3.2:latest").value()["ok"], true);
}

TEST_F(OwnServerTest, AStopReachesAServerThatSaysNothingYet) {
    std::atomic<bool> released{false};
    stand_ins::LoopbackServer silent;
    silent.routes().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 2400 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sink.done();
            return true;
        });
    });
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(host.call("set_own_server", {{"address", silent.origin()}, {"key", ""}}).ok());
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "m"}}).ok());

    std::optional<Result<json>> reply;
    host.dispatcher->dispatch("own_key_complete",
                              {{"requestId", "quiet"}, {"body", kAsk}, {"onEvent", {{"__channel__", 5}}}},
                              [&](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
    ASSERT_TRUE(host.main_thread.run_until([&] { return !host.channel_messages.empty(); }));
    EXPECT_EQ(host.channel_messages.front().second, json::parse(R"({"t":"status","status":200,"body":""})"));
    EXPECT_TRUE(host.call("own_key_cancel", {{"requestId", "quiet"}}).ok());
    const bool ended = host.main_thread.run_until([&] { return reply.has_value(); });
    released = true;
    ASSERT_TRUE(ended) << "the stream waited for the server";
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(host.channel_messages.back().second, json::parse(R"({"t":"end"})"));
}

// The user removes the server (or signs out) while its check still waits
// for the server: the check's late answer must not store it again.
TEST_F(OwnServerTest, ACheckEndingAfterTheServerWasRemovedStoresNothing) {
    std::atomic<bool> released{false};
    std::atomic<bool> asked{false};
    stand_ins::LoopbackServer slow;
    slow.routes().Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        asked = true;
        for (int i = 0; i < 400 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        response.set_content(R"({"object":"list","data":[{"id":"m","max_model_len":2048}]})", "application/json");
    });
    slow.routes().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("data: [DONE]\n\n", "text/event-stream");
    });
    ASSERT_TRUE(slow.start());
    ASSERT_TRUE(host.call("set_own_server", {{"address", slow.origin()}, {"key", ""}}).ok());
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "m"}}).ok());
    std::optional<Result<json>> reply;
    host.dispatcher->dispatch("check_own_key", json::object(),
                              [&](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(host.call("clear_own_key", json::object()).ok());
    released = true;
    ASSERT_TRUE(host.main_thread.run_until([&] { return reply.has_value(); }));
    EXPECT_EQ(stored("kt.ownkey.server.v1"), std::nullopt);
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
              (json{{"provider", nullptr}, {"has_key", false}}));
}

TEST_F(OwnServerTest, AnEndlessListIsNotReadToItsEnd) {
    stand_ins::LoopbackServer endless;
    endless.routes().Get("/v1/models", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            static const std::string piece = R"({"id":"m","object":"model"},)";
            std::string block = R"({"object":"list","data":[)";
            while (block.size() < 1024 * 1024) block += piece;
            // Until the reader hangs up: were it read to its end, the check
            // would run out of time and say nothing answered.
            while (sink.write(block.data(), block.size())) {
            }
            return false;
        });
    });
    ASSERT_TRUE(endless.start());
    ASSERT_TRUE(host.call("set_own_server", {{"address", endless.origin()}, {"key", ""}}).ok());
    EXPECT_EQ(host.call("list_own_server_models", json::object()).value(),
              (json{{"ok", false},
                    {"message", "Something answered at " + endless.origin() +
                                    ", but not with a list of models. Check the address: it is the part before "
                                    "/v1/chat/completions."},
                    {"models", json::array()},
                    {"more", false}}));
}

TEST_F(OwnServerTest, UsesOnlyTheStoredAddressAndFollowsNoRedirect) {
    // A server that sends everything elsewhere, as a captive portal or a
    // moved gateway does: the key must not go with it.
    stand_ins::LoopbackServer redirecting;
    redirecting.routes().Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.origin() + "/v1/models", 302);
    });
    redirecting.routes().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.origin() + "/v1/chat/completions", 307);
    });
    ASSERT_TRUE(redirecting.start());
    ASSERT_TRUE(host.call("set_own_server", {{"address", redirecting.origin()}, {"key", "secret-key-1"}}).ok());
    const auto listed = host.call("list_own_server_models", json::object()).value();
    EXPECT_EQ(listed["ok"], false);
    EXPECT_EQ(listed["message"], "Your model server at " + redirecting.origin() +
                                     " sent Kestrium to another address (status 302). Kestrium doesn't follow that: "
                                     "type the address the server moved to.");
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "qwen2.5:14b"}}).ok());
    std::vector<json> messages;
    ASSERT_TRUE(complete(kAsk, messages).ok());
    EXPECT_EQ(messages[0]["status"], 307);
    EXPECT_TRUE(server.seen().empty());  // nothing reached the other address

    // A stored address that no longer passes the rules sends nothing.
    const struct {
        std::string settings;
    } tampered[] = {
        {R"({"address":"http://10.0.0.5:8000","model":"m"})"},
        {R"({"address":"http://127.0.0.1:11434/v1","model":"m"})"},  // not as the host stores it
        {R"({"address":"HTTP://127.0.0.1:11434","model":"m"})"},
        {R"({"address":"http://127.0.0.1:11434","model":"a\u0000b"})"},
        {R"({"model":"m"})"},
        {"not json"},
    };
    for (const auto& c : tampered) {
        ASSERT_TRUE(store().write("kt.ownkey.server.v1", c.settings).ok());
        messages.clear();
        EXPECT_EQ(complete(kAsk, messages).error(),
                  "Connect your model server again under Account \u2192 Your own key.")
            << c.settings;
        EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
                  (json{{"provider", nullptr}, {"has_key", false}}));
    }
    // And the page cannot write it.
    EXPECT_FALSE(host.call("secure_set", {{"key", "kt.ownkey.server.v1"}, {"value", "{}"}}).ok());
}

// The stand-in's stream as the chat-completions reference documents
// stream_options.include_usage: "an additional chunk will be streamed before
// the data: [DONE] message. The usage field on this chunk shows the token
// usage statistics for the entire request, and the choices field will always
// be an empty array. All other chunks will also include a usage field, but
// with a null value." Without it, no usage at all.
TEST(OwnServerStandIn, StreamsUsageOnlyWhenAskedInItsOwnLastChunk) {
    ProviderStandIn stand_in{std::vector<std::string>{}};
    stand_in.open_to_all();
    ASSERT_TRUE(stand_in.start());
    for (const bool asked : {true, false}) {
        httplib::Client client(stand_in.origin());
        json request = {{"model", "m"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}}};
        if (asked) request["stream_options"] = {{"include_usage", true}};
        const auto answer = client.Post("/v1/chat/completions", request.dump(), "application/json");
        ASSERT_TRUE(answer);
        std::vector<json> chunks;
        std::string lines = answer->body;
        for (std::size_t at = 0; (at = lines.find("data: ", at)) != std::string::npos;) {
            const std::size_t end = lines.find("\n\n", at);
            const std::string data = lines.substr(at + 6, end - at - 6);
            at = end;
            if (data == "[DONE]") break;
            chunks.push_back(json::parse(data));
        }
        ASSERT_GE(chunks.size(), 2u);
        if (asked) {
            const json& last = chunks.back();
            EXPECT_EQ(last["choices"], json::array());
            EXPECT_TRUE(last["usage"]["prompt_tokens"].is_number_integer());
            for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
                EXPECT_TRUE(chunks[i].contains("usage") && chunks[i]["usage"].is_null()) << chunks[i].dump();
            }
            EXPECT_EQ(chunks[chunks.size() - 2]["choices"][0]["finish_reason"], "stop");
        } else {
            for (const auto& chunk : chunks) EXPECT_FALSE(chunk.contains("usage")) << chunk.dump();
            EXPECT_EQ(chunks.back()["choices"][0]["finish_reason"], "stop");
        }
    }
}

// Restores an environment variable when the test ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (was_) {
            setenv(name_, was_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

TEST_F(OwnServerTest, AServerOnThisComputerIsAskedDirectlyWhateverProxyIsSet) {
    // A firm's laptop often sets a proxy for everything: through it the
    // documents would leave this computer, while the receipt says nothing
    // was sent. Nothing listens on port 9 here, so a proxied request fails.
    const ScopedVariable http_proxy("http_proxy", "http://127.0.0.1:9");
    const ScopedVariable all_proxy("ALL_PROXY", "http://127.0.0.1:9");
    const ScopedVariable no_proxy("NO_PROXY", "");
    ASSERT_TRUE(host.call("set_own_server", {{"address", server.origin()}, {"key", ""}}).ok());
    EXPECT_EQ(host.call("list_own_server_models", json::object()).value()["ok"], true);
    ASSERT_TRUE(host.call("set_own_server_model", {{"model", "llama3.2:latest"}}).ok());
    EXPECT_EQ(host.call("check_own_key", json::object()).value()["ok"], true);
    std::vector<json> messages;
    ASSERT_TRUE(complete(kAsk, messages).ok());
    EXPECT_EQ(messages.front()["status"], 200);
    EXPECT_EQ(server.seen().back().path, "/v1/chat/completions");
}

// An address of this machine that is not a loopback one, if it has any.
std::optional<std::string> outside_address() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (auto* each = interfaces; each && !found; each = each->ifa_next) {
        if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET) continue;
        char text[NI_MAXHOST];
        if (getnameinfo(each->ifa_addr, sizeof(sockaddr_in), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        if (!std::string(text).starts_with("127.")) found = text;
    }
    freeifaddrs(interfaces);
    return found;
}

TEST(OwnServerConnection, OneMeantForThisComputerStopsBeforeSendingWhenItLandsElsewhere) {
    // What a name resolves to can change after it was checked (a rebinding
    // resolver, an edited hosts file): the connection itself is judged.
    const auto elsewhere = outside_address();
    if (!elsewhere) GTEST_SKIP() << "this machine has no address but loopback";
    std::atomic<int> asked{0};
    httplib::Server listening;
    listening.Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        ++asked;
        response.set_content(R"({"object":"list","data":[]})", "application/json");
    });
    const int port = listening.bind_to_any_port(*elsewhere);
    ASSERT_GT(port, 0);
    std::thread serving([&] { listening.listen_after_bind(); });
    while (!listening.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto http = platform::make_system_http_client();
    platform::HttpRequest request;
    request.url = "http://" + *elsewhere + ":" + std::to_string(port) + "/v1/models";
    EXPECT_EQ(http->send(request).outcome, platform::HttpResponse::Outcome::completed);
    EXPECT_EQ(asked.load(), 1);
    request.this_computer_only = true;
    EXPECT_EQ(http->send(request).outcome, platform::HttpResponse::Outcome::unreachable);
    EXPECT_EQ(asked.load(), 1);

    listening.stop();
    serving.join();
}

TEST_F(OwnServerTest, RefusesWhatIsNotAnAddressKeyOrModelAndKeepsTheConnectedOne) {
    ASSERT_EQ(connect(server.origin(), "", "llama3.2:latest").value()["ok"], true);
    const struct {
        const char* address;
        std::string key;
        const char* error;
    } cases[] = {
        {"http://10.1.2.3:11434", "", kHttpElsewhere},
        {"", "", "Type your model server's address first."},
        {"http://127.0.0.1:11434", "two words",
         "That doesn't look like a key. Copy the whole key again \u2014 it's one long line with no spaces."},
        {"http://127.0.0.1:11434", std::string(401, 'k'),
         "That doesn't look like a key. Copy the whole key again \u2014 it's one long line with no spaces."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.call("set_own_server", {{"address", c.address}, {"key", c.key}}).error(), c.error) << c.address;
    }
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value()["model"], "llama3.2:latest");
    for (const std::string& model : {std::string(), std::string(257, 'm'), std::string("a\nb")}) {
        EXPECT_EQ(host.call("set_own_server_model", {{"model", model}}).error(),
                  "Pick a model from your server's list.");
    }
    // A provider key in place: there is no server to pick a model for.
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", std::string(24, 'd')}}).ok());
    EXPECT_EQ(host.call("set_own_server_model", {{"model", "m"}}).error(), "own_key_plan");
    EXPECT_EQ(host.call("list_own_server_models", json::object()).error(), "own_key_plan");
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
              (json{{"provider", "digitalocean"}, {"has_key", true}}));
}

}  // namespace
}  // namespace kestrium
