#include <condition_variable>
#include <mutex>

#include "loopback_server.h"
#include "provider/provider_stand_in.h"
#include "proxy_fixture.h"

namespace kestrium::account::testing {
namespace {

using InferenceProxy = ProxyFixture;

TEST_F(InferenceProxy, ForwardsWithStreamingAndUsageAndWithoutOurOwnFields) {
    const std::string token = signed_up("pia@example.com")["access_token"];
    // The answer has to be scripted before the request goes out. The same pieces are built again
    // below, so the expected body is the exact concatenation of what the provider sent.
    provider_.script(stand_ins::ProviderStandIn::streamed_answer({"One", " two"}));
    const auto result = stream(token, completion());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/event-stream");
    std::string expected;
    for (const auto& piece : stand_ins::ProviderStandIn::streamed_answer({"One", " two"}).pieces) expected += piece;
    EXPECT_EQ(result->body, expected) << "the bytes pass through unchanged";

    const auto seen = provider_.seen();
    ASSERT_EQ(seen.size(), 1u);
    // The provider sees the service's upstream key, not the access token the user sent to the
    // proxy.
    EXPECT_EQ(seen[0].authorization, "Bearer " + kUpstreamKey);
    const json forwarded = json::parse(seen[0].body);
    EXPECT_EQ(forwarded["stream"], true);
    EXPECT_EQ(forwarded["stream_options"], json({{"include_usage", true}}));
    EXPECT_EQ(forwarded["max_tokens"], 64);
    for (const char* own : {"matter", "feature", "run_id", "app_build"}) EXPECT_FALSE(forwarded.contains(own)) << own;
}

TEST_F(InferenceProxy, RefusesBeforeReachingTheProvider) {
    const std::string token = signed_up("pol@example.com")["access_token"];
    // An empty token makes post_text leave out the Authorization header altogether.
    const auto anonymous = stream("", completion());
    EXPECT_EQ(anonymous->status, 401);
    EXPECT_TRUE(json::parse(anonymous->body)["error"].is_string());
    const auto unlimited = stream(token, completion(0));
    EXPECT_EQ(unlimited->status, 400);
    EXPECT_EQ(json::parse(unlimited->body)["error"], "A response size limit is required for every request (COST-001).");
    // Checked after both refusals, so neither the anonymous call nor the one with max_tokens 0 was
    // forwarded.
    EXPECT_TRUE(provider_.seen().empty());
}

TEST_F(InferenceProxy, PassesTheProvidersRefusalWithItsBody) {
    const std::string token = signed_up("pam@example.com")["access_token"];
    provider_.script({429, {R"({"error":"slow down"})"}, {}});
    const auto refused = stream(token, completion());
    EXPECT_EQ(refused->status, 429);
    EXPECT_EQ(refused->body, R"({"error":"slow down"})");
}

// Keeps the base configure(), which sets no upstream_url.
class ProxyWithoutUpstream : public ServiceFixture {};

TEST_F(ProxyWithoutUpstream, SaysNoProviderIsConfigured) {
    const std::string token = signed_up("pen@example.com")["access_token"];
    const auto result = client().Post("/functions/v1/inference-proxy", {{"Authorization", "Bearer " + token}},
                                      completion().dump(), "application/json");
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(json::parse(result->body)["error"], "No AI provider is configured for this service.");
}

class ProxyToAGatedUpstream : public ServiceFixture {
protected:
    void configure(ServiceConfig& config) override {
        // Sends its second piece only once the test has received the first
        // through the proxy, so a proxy that buffered would never finish.
        upstream_.routes().Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
            // Each call does one step, steered by sent: at 0 it writes piece 1, at 1 it waits and
            // then writes piece 2, at 2 it ends the answer.
            response.set_chunked_content_provider(
                "text/event-stream", [this, sent = 0](size_t, httplib::DataSink& sink) mutable {
                    if (sent == 1) {
                        std::unique_lock lock(mutex_);
                        // The wait is bounded so that a buffering proxy fails the test instead of
                        // hanging it. Ten seconds is shorter than the client's 30-second read
                        // timeout, and returning false breaks the answer off.
                        if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return first_arrived_; }))
                            return false;
                    }
                    if (sent == 2) {
                        sink.done();
                        return true;
                    }
                    const std::string piece = "data: piece " + std::to_string(++sent) + "\n\n";
                    return sink.write(piece.data(), piece.size());
                });
        });
        ASSERT_TRUE(upstream_.start());
        config.upstream_url = upstream_.origin() + "/v1/chat/completions";
    }

    stand_ins::LoopbackServer upstream_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: set on the client's side, read by the upstream's handler.
    bool first_arrived_ = false;
};

TEST_F(ProxyToAGatedUpstream, PassesEachPieceOnAsItArrives) {
    const std::string token = signed_up("pip@example.com")["access_token"];
    std::string received;
    const auto result =
        client().send(streaming_completion(token, [&](const char* data, size_t size, uint64_t, uint64_t) {
            received.append(data, size);
            // Searches the text gathered so far, not just the latest chunk, because a piece may
            // arrive split over several calls.
            if (received.find("piece 1") != std::string::npos) {
                std::lock_guard lock(mutex_);
                first_arrived_ = true;
                changed_.notify_all();
            }
            return true;
        }));
    ASSERT_TRUE(result);
    EXPECT_EQ(received, "data: piece 1\n\ndata: piece 2\n\n");
}

}  // namespace
}  // namespace kestrium::account::testing

namespace kestrium::account::testing {
namespace {

TEST(UpstreamModelMap, ReadsPairsOrOneModelForEveryId) {
    const struct {
        const char* text;
        std::map<std::string, std::string> models;  // empty with `refused`
        bool refused;
    } cases[] = {
        {"", {}, false},
        {"*=llama3.3:70b", {{"*", "llama3.3:70b"}}, false},
        {" anthropic-claude-opus-5.5 = meta-llama/Llama-3.3-70B-Instruct , anthropic-claude-5.5-haiku=qwen2.5:7b,",
         {{"anthropic-claude-opus-5.5", "meta-llama/Llama-3.3-70B-Instruct"},
          {"anthropic-claude-5.5-haiku", "qwen2.5:7b"}},
         false},
        {"anthropic-claude-opus-5.5", {}, true},
        {"=x", {}, true},
        {"a=", {}, true},
        {"a=b=c", {}, true},
        {"a=b,a=c", {}, true},
        {"a b=c", {}, true},
        // Bytes that are not text could not be written into the request.
        {"a=caf\xE9", {}, true},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_model_map(c.text);
        if (c.refused) {
            EXPECT_FALSE(parsed.ok()) << c.text;
        } else {
            ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, c.models) << c.text;
        }
    }
    ServiceConfig config;
    config.upstream_models = {{"anthropic-claude-opus-5.5", "big"}, {"*", "small"}};
    EXPECT_EQ(upstream_model(config, "anthropic-claude-opus-5.5"), "big");
    EXPECT_EQ(upstream_model(config, "anthropic-claude-5.5-haiku"), "small");
    // With a map, it is the list of what is served: an id it does not name
    // is not sent upstream as asked, or any user could name any model the
    // upstream has.
    config.upstream_models.erase("*");
    EXPECT_EQ(upstream_model(config, "llama3.3-70b-instruct"), std::nullopt);
    EXPECT_EQ(upstream_model(config, "big"), std::nullopt);
    EXPECT_EQ(upstream_model(config, "anthropic-claude-opus-5.5"), "big");
    // Without one, the upstream is asked for the catalogue id itself.
    config.upstream_models.clear();
    EXPECT_EQ(upstream_model(config, "anthropic-claude-opus-5.5"), "anthropic-claude-opus-5.5");
}

// An operator serving the app from their own model server (here the
// stand-in as Ollama: its own model names, 404 for any other).
class ProxyToAModelServer : public ProxyFixture {
protected:
    void configure(ServiceConfig& config) override {
        provider_.serve_models({{"llama3.3:70b"}, {"qwen2.5:7b"}});
        ProxyFixture::configure(config);
        config.upstream_models = {{"anthropic-claude-5.5-haiku", "qwen2.5:7b"}, {"*", "llama3.3:70b"}};
    }
};

TEST_F(ProxyToAModelServer, ServesEveryCatalogueIdFromTheMappedModel) {
    const std::string token = signed_up("map@example.com")["access_token"];
    const struct {
        const char* asked;
        const char* upstream;
    } cases[] = {
        {"anthropic-claude-opus-5.5", "llama3.3:70b"},
        {"anthropic-claude-sonnet-5.5", "llama3.3:70b"},
        {"anthropic-claude-5.5-haiku", "qwen2.5:7b"},
        {"router:auto", "llama3.3:70b"},
    };
    for (const auto& c : cases) {
        json body = completion();
        body["model"] = c.asked;
        const auto result = stream(token, body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << c.asked << ": " << result->body;
        EXPECT_EQ(json::parse(provider_.seen().back().body)["model"], c.upstream);
        // The stand-in streams usage because the proxy asked for it.
        EXPECT_NE(result->body.find("\"usage\""), std::string::npos) << c.asked;
    }
}

class ProxyToAModelServerUnmapped : public ProxyFixture {
protected:
    void configure(ServiceConfig& config) override {
        provider_.serve_models({{"llama3.3:70b"}});
        ProxyFixture::configure(config);
    }
};

// The operator mapped only the quick-edit id: the upstream's other models
// are not the app's to name.
class ProxyToAPartlyMappedServer : public ProxyFixture {
protected:
    void configure(ServiceConfig& config) override {
        provider_.serve_models({{"llama3.3:70b"}, {"qwen2.5:7b"}, {"deepseek-r1:671b"}});
        ProxyFixture::configure(config);
        config.upstream_models = {{"anthropic-claude-5.5-haiku", "qwen2.5:7b"}};
    }
};

TEST_F(ProxyToAPartlyMappedServer, RefusesAModelTheOperatorDidNotMap) {
    const std::string token = signed_up("partmap@example.com")["access_token"];
    json body = completion();
    body["model"] = "anthropic-claude-5.5-haiku";
    ASSERT_EQ(stream(token, body)->status, 200);
    EXPECT_EQ(json::parse(provider_.seen().back().body)["model"], "qwen2.5:7b");
    const std::size_t asked = provider_.seen().size();
    for (const char* model : {"deepseek-r1:671b", "llama3.3:70b", "anthropic-claude-opus-5.5"}) {
        body["model"] = model;
        const auto result = stream(token, body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404) << model;
        EXPECT_EQ(json::parse(result->body)["error"], "This service does not serve that model.") << model;
    }
    EXPECT_EQ(provider_.seen().size(), asked);  // none of them went upstream
}

TEST_F(ProxyToAModelServerUnmapped, PassesTheServersRefusalOfAnUnknownModel) {
    const std::string token = signed_up("nomap@example.com")["access_token"];
    const auto result = stream(token, completion());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(json::parse(result->body)["error"]["message"],
              "model \"anthropic-claude-sonnet-5.5\" not found, try pulling it first");
}

}  // namespace
}  // namespace kestrium::account::testing
