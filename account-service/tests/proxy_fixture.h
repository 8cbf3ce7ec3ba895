#pragma once
// A service whose inference proxy forwards to a scripted provider stand-in,
// and the completion body the app sends through it.
#include <string>

#include "provider/provider_stand_in.h"
#include "service_fixture.h"

namespace kestrium::account::testing {

inline const std::string kUpstreamKey = "sk-upstream-" + std::string(20, 'u');

inline json completion(int max_tokens = 64) {
    return {{"model", "anthropic-claude-sonnet-5.5"},
            {"messages", {{{"role", "user"}, {"content", "Summarise [p1]."}}}},
            {"max_tokens", max_tokens},
            {"matter", nullptr},
            {"feature", "ask"},
            {"run_id", "run-1"},
            {"app_build", "dev"}};
}

// A completion sent to the proxy whose answer is handed to `receive` piece by
// piece as it arrives.
inline httplib::Request streaming_completion(const std::string& token, httplib::ContentReceiverWithProgress receive) {
    httplib::Request request;
    request.method = "POST";
    request.path = "/functions/v1/inference-proxy";
    request.headers = {
        {"Authorization", "Bearer " + token}, {"apikey", publishable_key}, {"Content-Type", "application/json"}};
    request.body = completion().dump();
    request.content_receiver = std::move(receive);
    return request;
}

class ProxyFixture : public ServiceFixture {
protected:
    void configure(ServiceConfig& config) override {
        ASSERT_TRUE(provider_.start());
        config.upstream_url = provider_.origin() + "/v1/chat/completions";
        config.upstream_key = kUpstreamKey;
    }

    // Any body, well-formed or not, as the service receives it.
    httplib::Result post_text(const std::string& path, const std::string& body, const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return client().Post(path, headers, body, "application/json");
    }

    httplib::Result stream(const std::string& token, const json& body) {
        return post_text("/functions/v1/inference-proxy", body.dump(), token);
    }

    stand_ins::ProviderStandIn provider_{{kUpstreamKey}};
};

}  // namespace kestrium::account::testing
