// The own-key relay against a provider stand-in on the loopback interface
// and the real keyring.
#include <gtest/gtest.h>

#include "ownkey/own_key.h"
#include "ownkey/relay_endpoints.h"
#include "provider/provider_stand_in.h"
#include "stores/secure_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

using stand_ins::ProviderStandIn;

const std::string kDoKey = "sk-do-" + std::string(30, 'a');
const std::string kVercelKey = "vck_" + std::string(30, 'b');
constexpr const char* kBody =
    R"({"model":"openai/gpt-5","max_tokens":256,"messages":[{"role":"user","content":"Hi"}]})";

class OwnKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTRIUM_REQUIRE_KEYRING_OR_SKIP();
        ASSERT_TRUE(provider.start());
        auto& endpoints = host.host.get<RelayEndpoints>();
        endpoints.digitalocean_origin = provider.origin();
        endpoints.vercel_origin = provider.origin();
        endpoints.digitalocean_key_prefix = "sk-do-";
        endpoints.vercel_key_prefix = "vck_";
    }

    SecureStore& store() { return host.host.get<SecureStore>(); }
    // An empty optional means that the store has no such entry, while a failed read ends in
    // value().
    std::optional<std::string> stored(const char* key) { return store().read(key).value(); }

    // Runs a completion and returns the channel messages it produced.
    Result<json> complete(const std::string& body, std::vector<json>& messages, const std::string& id = "r1") {
        // The host keeps the messages of earlier completions too, so only those added from here on
        // belong to this call.
        const std::size_t before = host.channel_messages.size();
        auto reply =
            host.call("own_key_complete", {{"requestId", id}, {"body", body}, {"onEvent", {{"__channel__", 7}}}});
        for (std::size_t i = before; i < host.channel_messages.size(); ++i)
            messages.push_back(host.channel_messages[i].second);
        return reply;
    }

    // Joins the text of the data messages and leaves out status and end. Tests compare the joined
    // text because the stream may be cut into messages at other places than the script's pieces.
    static std::string data_of(const std::vector<json>& messages) {
        std::string text;
        for (const auto& m : messages) {
            if (m["t"] == "data") text += m["d"].get<std::string>();
        }
        return text;
    }

    // Declared before the host so that it is destroyed after it, and the host never outlives the
    // provider it talks to.
    ProviderStandIn provider{{kDoKey, kVercelKey}};
    testing::HostFixture host;
};

TEST_F(OwnKeyTest, CleansAndChecksTheKeyBeforeStoringIt) {
    const std::string bad_form =
        "That doesn't look like a DigitalOcean key. Copy the whole key again \u2014 it's one long line with no spaces.";
    // Outer spaces and a leading "Bearer" in any case are removed before the key is judged. What
    // remains must have 20 to 400 characters, so 19 and 401 are refused while 20 and 400 are
    // stored, and it may hold no space or line break. "  Bearer  " is trimmed to six characters
    // with nothing after the word, so it counts as a key that is too short.
    const struct {
        const char* provider;
        std::string key;
        std::string error;  // empty: stored
        std::string stored;
    } cases[] = {
        {"digitalocean", "  Bearer " + kDoKey + "  ", "", kDoKey},
        {"vercel", "bearer  " + kVercelKey, "", kVercelKey},
        {"digitalocean", std::string(19, 'k'), bad_form, ""},
        {"digitalocean", std::string(20, 'k'), "", std::string(20, 'k')},
        {"digitalocean", std::string(400, 'k'), "", std::string(400, 'k')},
        {"digitalocean", std::string(401, 'k'), bad_form, ""},
        {"digitalocean", "abcdefghij klmnopqrstuv", bad_form, ""},
        {"vercel", "abcdefghij\nklmnopqrstuv",
         "That doesn't look like a Vercel key. Copy the whole key again \u2014 it's one long line with no spaces.", ""},
        {"vercel", kDoKey,
         "That looks like a DigitalOcean key. Go back and choose DigitalOcean, or paste your Vercel key.", ""},
        {"digitalocean", kVercelKey,
         "That looks like a Vercel key. Go back and choose Vercel, or paste your DigitalOcean key.", ""},
        {"vercel", "do-" + std::string(30, 'c'), "", "do-" + std::string(30, 'c')},  // refused later by the provider
        {"openai", kDoKey, "Choose DigitalOcean or Vercel.", ""},
        {"digitalocean", " \t ", "Paste your key first.", ""},
        {"digitalocean", "  Bearer  ", bad_form, ""},  // "Bearer" alone is no prefix
    };
    for (const auto& c : cases) {
        // The store carries over from case to case, so each accepted key has to replace the one
        // before it, together with its provider.
        const auto reply = host.call("set_own_key", {{"provider", c.provider}, {"key", c.key}});
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << c.key << ": " << reply.error();
            EXPECT_EQ(stored("kt.ownkey.secret"), c.stored);
            EXPECT_EQ(stored("kt.ownkey.provider"), c.provider);
        } else {
            EXPECT_EQ(reply.error(), c.error) << c.key;
        }
    }
    EXPECT_TRUE(host.call("clear_own_key", json::object()).ok());
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
              (json{{"provider", nullptr}, {"has_key", false}}));
    EXPECT_TRUE(provider.seen().empty());  // nothing went over the network
}

TEST_F(OwnKeyTest, MigratesALegacyKey) {
    // Written straight to the store, since set_own_key saves under the newer names.
    ASSERT_TRUE(store().write("kt.ownkey.do", kDoKey).ok());
    // Asking for the status is what moves the key. The old entry is gone afterwards, and the
    // provider is recorded as digitalocean.
    EXPECT_EQ(host.call("get_own_key_status", json::object()).value(),
              (json{{"provider", "digitalocean"}, {"has_key", true}}));
    EXPECT_EQ(stored("kt.ownkey.do"), std::nullopt);
    EXPECT_EQ(stored("kt.ownkey.secret"), kDoKey);
    EXPECT_EQ(stored("kt.ownkey.provider"), "digitalocean");
}

TEST_F(OwnKeyTest, PreparesTheBodyOrRefusesItBeforeAnyNetworkAccess) {
    // A usable key is stored first, so that the refusals below can't come from a missing one.
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "vercel"}, {"key", kVercelKey}}).ok());
    // The blocked word is found in any letter case and anywhere in the model name. The token limit
    // must be a whole number that isn't negative, the model must not be empty, and the body must
    // be a JSON object.
    const struct {
        std::string body;
        const char* error;
    } refused[] = {
        {R"({"model":"acme/FaBlE-2","max_tokens":5})", "That model isn't available."},
        {R"({"model":"x-fable","max_tokens":5})", "That model isn't available."},
        {R"({"model":"m","max_tokens":1.5})", "Could not prepare the request."},
        {R"({"model":"m","max_tokens":-1})", "Could not prepare the request."},
        {R"({"model":"m"})", "Could not prepare the request."},
        {R"({"model":"","max_tokens":5})", "Could not prepare the request."},
        {R"(["model"])", "Could not prepare the request."},
        {"not json", "Could not prepare the request."},
    };
    for (const auto& c : refused) {
        std::vector<json> messages;
        EXPECT_EQ(complete(c.body, messages).error(), c.error) << c.body;
        // A refused body gives an error reply only. Not even a status message goes through the
        // channel.
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_TRUE(provider.seen().empty());

    // The results are compared as text, so key order counts: keys are sorted at each level, while
    // arrays keep their order. "stream": false is overruled, a max_tokens of 0 passes, and a
    // providerOptions that isn't an object is replaced by one that asks for zero data retention.
    EXPECT_EQ(
        *prepare_completion_body(
            R"({"stream":false,"providerOptions":"x","model":"m","max_tokens":0,"a":[1.25,{"z":1,"b":2}]})",
            Provider::vercel),
        R"({"a":[1.25,{"b":2,"z":1}],"max_tokens":0,"model":"m","providerOptions":{"gateway":{"zeroDataRetention":true}},"stream":true,"stream_options":{"include_usage":true}})");
    // When the gateway options are an object they are kept and added to: order survives, but byok
    // is taken out.
    EXPECT_EQ(
        *prepare_completion_body(
            R"({"model":"m","max_tokens":3,"providerOptions":{"gateway":{"byok":{"openai":[{"apiKey":"k"}]},"order":["a"]}}})",
            Provider::vercel),
        R"({"max_tokens":3,"model":"m","providerOptions":{"gateway":{"order":["a"],"zeroDataRetention":true}},"stream":true,"stream_options":{"include_usage":true}})");
    // For DigitalOcean providerOptions is passed on untouched, even as a plain string, and no
    // retention setting is added.
    EXPECT_EQ(
        *prepare_completion_body(R"({"model":"m","max_tokens":3,"providerOptions":"kept"})", Provider::digitalocean),
        R"({"max_tokens":3,"model":"m","providerOptions":"kept","stream":true,"stream_options":{"include_usage":true}})");
    // The affinity_id is dropped from the body, and stream is again forced to true.
    EXPECT_EQ(*prepare_completion_body(R"({"model":"m","max_tokens":3,"affinity_id":"a1","stream":false})",
                                       Provider::digitalocean),
              R"({"max_tokens":3,"model":"m","stream":true,"stream_options":{"include_usage":true}})");
}

TEST_F(OwnKeyTest, StreamsTheProvidersAnswerThroughTheChannel) {
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", kDoKey}}).ok());
    auto script = ProviderStandIn::streamed_answer({"Caf", "\u00e9 ", "\u5951\u7d04"});
    // A multi-byte character split between two chunks.
    script.pieces.insert(script.pieces.begin() + 1, {"data: {\"x\":\"caf\xC3", "\xA9\"}\n\n"});
    // Spaces the pieces out. Sent without a gap, the two halves of the character could arrive in
    // one read, and the split would go untested.
    script.pause = std::chrono::milliseconds(30);
    provider.script(script);
    std::vector<json> messages;
    const auto reply = complete(kBody, messages);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The answer travels through the channel alone. The reply carries no content and only tells
    // that the stream is over.
    EXPECT_TRUE(reply.value().is_null());
    // One status, at least one data message and one end. The exact number isn't fixed, because
    // network reads need not match the pieces.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), json::parse(R"({"t":"status","status":200,"body":""})"));
    EXPECT_EQ(messages.back(), json::parse(R"({"t":"end"})"));
    std::string expected;
    for (const auto& piece : script.pieces) expected += piece;
    EXPECT_EQ(data_of(messages), expected);
    // U+FFFD is the replacement character, which would appear if half of a split character were
    // decoded by itself.
    EXPECT_EQ(data_of(messages).find("\uFFFD"), std::string::npos);

    const auto request = provider.seen().back();
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.authorization, "Bearer " + kDoKey);
    EXPECT_EQ(request.content_type, "application/json");
    // The provider gets the prepared body, with streaming and usage turned on, and not the text
    // the caller passed in.
    EXPECT_EQ(request.body, *prepare_completion_body(kBody, Provider::digitalocean));
}

TEST_F(OwnKeyTest, ANonSuccessAnswerIsOneStatusMessageThenEnd) {
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", kDoKey}}).ok());
    // The script lists the status, the pieces of the body and the pause.
    provider.script({402, {R"({"error":"insufficient funds"})"}, {}});
    std::vector<json> messages;
    const auto reply = complete(kBody, messages);
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["t"], "status");
    EXPECT_EQ(messages[0]["status"], 402);
    // The user sees a message chosen by the status. The provider's own text, "insufficient funds",
    // is not passed on.
    EXPECT_EQ(messages[0]["body"],
              "Your DigitalOcean account is out of credit. Add credit there, then try again. Nothing was sent.");
    EXPECT_EQ(messages[1], json::parse(R"({"t":"end"})"));
}

TEST_F(OwnKeyTest, MapsProviderErrorsToMessages) {
    // The text of the body is looked at before the status, but only for Vercel. A 403 that names
    // the retention error gives the plan message there, while the same word from DigitalOcean
    // gives the ordinary message about the key. The retention error is also found in plain text
    // and under status 400. A status with no message of its own, such as 500, is quoted by number.
    const struct {
        Provider provider;
        long status;
        const char* body;
        const char* message;
    } cases[] = {
        {Provider::vercel, 403, R"({"error":{"type":"ZDRUnauthorized"}})",
         "Your Vercel plan can't guarantee zero data retention, so Kestrium won't send your documents with this key. "
         "Vercel includes it on their Pro plan: upgrade your team to Pro, then try again. Nothing was sent."},
        {Provider::vercel, 400, "Zero Data Retention is not available",
         "Your Vercel plan can't guarantee zero data retention, so Kestrium won't send your documents with this key. "
         "Vercel includes it on their Pro plan: upgrade your team to Pro, then try again. Nothing was sent."},
        {Provider::vercel, 503, R"({"error":"no_providers_available"})",
         "No zero-retention service can run that request on Vercel right now, so nothing was sent. Try again in a few "
         "minutes."},
        {Provider::digitalocean, 403, "zdrunauthorized",
         "DigitalOcean didn't accept your key. Check it under Account \u2192 Your AI account. Nothing was sent."},
        {Provider::vercel, 401, "",
         "Vercel didn't accept your key. Check it under Account \u2192 Your AI account. Nothing was sent."},
        {Provider::vercel, 404, "",
         "Your Vercel key can't use the model this needs. Allow all models for the key, then try again."},
        {Provider::digitalocean, 429, "",
         "DigitalOcean is busy or your key reached its limit. Wait a minute and try again."},
        {Provider::digitalocean, 500, "", "DigitalOcean answered with status 500. Please try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(provider_error_message(c.provider, c.status, c.body), c.message) << c.status;
}

TEST_F(OwnKeyTest, CancellingEndsTheStreamAfterAtMostOneMoreChunk) {
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", kDoKey}}).ok());
    ProviderStandIn::Script slow;
    // A hundred pieces 20 ms apart take about two seconds, so the cancel below arrives while the
    // stream is still running.
    for (int i = 0; i < 100; ++i) slow.pieces.push_back("data: {\"n\":" + std::to_string(i) + "}\n\n");
    slow.pause = std::chrono::milliseconds(20);
    provider.script(slow);

    std::optional<Result<json>> reply;
    // Dispatched without waiting, because the cancel has to be sent while this request is open.
    host.dispatcher->dispatch("own_key_complete",
                              {{"requestId", "long"}, {"body", kBody}, {"onEvent", {{"__channel__", 9}}}},
                              [&](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
    const auto data_messages = [&] {
        std::size_t count = 0;
        for (const auto& [id, m] : host.channel_messages) count += m["t"] == "data";
        return count;
    };
    // Cancelling before the first data would not show that a running stream can be stopped.
    ASSERT_TRUE(host.main_thread.run_until([&] { return data_messages() > 0; }));
    const std::size_t data_at_cancel = data_messages();
    EXPECT_TRUE(host.call("own_key_cancel", {{"requestId", "long"}}).ok());
    // Cancelling an unknown id succeeds too, so a cancel that comes after its stream has ended
    // does no harm.
    EXPECT_TRUE(host.call("own_key_cancel", {{"requestId", "no such stream"}}).ok());
    ASSERT_TRUE(host.main_thread.run_until([&] { return reply.has_value(); }));
    // A cancelled stream counts as finished and not as failed, and its last message is still the
    // end marker.
    EXPECT_TRUE(reply->ok());
    // With 3 data messages at the time of the cancel, for example, no more than 5 may be there at
    // the end.
    EXPECT_LE(data_messages(), data_at_cancel + 2);  // what was in flight, plus at most one chunk
    EXPECT_EQ(host.channel_messages.back().second, json::parse(R"({"t":"end"})"));
}

TEST_F(OwnKeyTest, ChecksTheKeyWithEachProvider) {
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", kDoKey}}).ok());
    // For DigitalOcean it is enough to list the models, so the check sends no prompt.
    EXPECT_EQ(host.call("check_own_key", json::object()).value(),
              (json{{"ok", true}, {"message", "Connected to your DigitalOcean account."}}));
    EXPECT_EQ(provider.seen().back().method, "GET");
    EXPECT_EQ(provider.seen().back().path, "/v1/models");

    ASSERT_TRUE(host.call("set_own_key", {{"provider", "vercel"}, {"key", kVercelKey}}).ok());
    EXPECT_EQ(
        host.call("check_own_key", json::object()).value(),
        (json{{"ok", true}, {"message", "Connected to your Vercel account, with zero data retention confirmed."}}));
    // The Vercel check runs a real completion, kept to one token, because it also has to find out
    // whether zero data retention is granted. A plain request for the models would not show that.
    const auto sent = json::parse(provider.seen().back().body);
    EXPECT_EQ(sent["model"], "anthropic/claude-haiku-5.5");
    EXPECT_EQ(sent["max_tokens"], 1);
    EXPECT_EQ(sent["providerOptions"]["gateway"]["zeroDataRetention"], true);

    provider.script({403, {R"({"error":{"code":"ZDRUnauthorized"}})"}, {}});
    // A refused check is still a successful command. The verdict is in the ok field of its value.
    EXPECT_EQ(host.call("check_own_key", json::object()).value()["ok"], false);

    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", std::string(24, 'z')}}).ok());
    EXPECT_EQ(host.call("check_own_key", json::object()).value(),
              (json{{"ok", false},
                    {"message",
                     "DigitalOcean didn't accept your key. Check it under Account \u2192 Your AI account. Nothing was "
                     "sent."}}));

    // Nothing is expected to listen on this port, so the connection fails. The new origin takes
    // effect in the running host, which means that it is read for each request.
    host.host.get<RelayEndpoints>().digitalocean_origin = "http://127.0.0.1:1";
    EXPECT_EQ(host.call("check_own_key", json::object()).value(),
              (json{{"ok", false}, {"message", "Couldn't reach DigitalOcean. Check your connection and try again."}}));
    std::vector<json> messages;
    // The same failure is reported in two ways: the check puts it in its value, while a completion
    // returns an error. No status message is sent, as there was no answer to report.
    EXPECT_EQ(complete(kBody, messages).error(), "Could not reach the service. Please check your connection.");
    EXPECT_TRUE(messages.empty());

    ASSERT_TRUE(host.call("clear_own_key", json::object()).ok());
    // Without a stored key both commands fail with this code in place of a sentence, and here the
    // check returns an error too, not a value with ok set to false.
    EXPECT_EQ(host.call("check_own_key", json::object()).error(), "own_key_plan");
    EXPECT_EQ(complete(kBody, messages).error(), "own_key_plan");
}

}  // namespace
}  // namespace kestrium
