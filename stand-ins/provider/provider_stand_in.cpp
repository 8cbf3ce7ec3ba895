#include "provider/provider_stand_in.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

namespace kestrium::stand_ins {

ProviderStandIn::ProviderStandIn(std::vector<std::string> accepted_keys)
    : accepted_keys_(std::move(accepted_keys)), script_(streamed_answer({"Hello", " from the stand-in."})) {
    auto& routes = server_.routes();
    routes.Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request);
        if (!authorised(request, response)) return;
        response.set_content(R"({"object":"list","data":[{"id":"stand-in-model","object":"model"}]})", "application/json");
    });
    routes.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request);
        if (!authorised(request, response)) return;
        Script script;
        {
            std::lock_guard lock(mutex_);
            script = script_;
        }
        response.status = script.status;
        if (script.status < 200 || script.status > 299) {
            std::string body;
            for (const auto& piece : script.pieces) body += piece;
            response.set_content(body, "application/json");
            return;
        }
        auto state = std::make_shared<Script>(std::move(script));
        auto next = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("text/event-stream", [state, next](std::size_t, httplib::DataSink& sink) {
            if (*next >= state->pieces.size()) {
                sink.done();
                return true;
            }
            if (*next > 0 && state->pause.count() > 0) std::this_thread::sleep_for(state->pause);
            const auto& piece = state->pieces[(*next)++];
            return sink.write(piece.data(), piece.size());
        });
    });
}

void ProviderStandIn::script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

ProviderStandIn::Script ProviderStandIn::streamed_answer(const std::vector<std::string>& deltas) {
    Script script;
    for (const auto& delta : deltas) {
        nlohmann::json event = {{"choices", {{{"index", 0}, {"delta", {{"content", delta}}}}}}};
        script.pieces.push_back("data: " + event.dump() + "\n\n");
    }
    script.pieces.push_back(R"(data: {"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":5,"total_tokens":17}})"
                            "\n\n");
    script.pieces.push_back("data: [DONE]\n\n");
    return script;
}

std::vector<ProviderStandIn::Seen> ProviderStandIn::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool ProviderStandIn::authorised(const httplib::Request& request, httplib::Response& response) const {
    const std::string header = request.get_header_value("Authorization");
    if (header.starts_with("Bearer ") &&
        std::find(accepted_keys_.begin(), accepted_keys_.end(), header.substr(7)) != accepted_keys_.end()) {
        return true;
    }
    response.status = 401;
    response.set_content(R"({"error":{"message":"Invalid API key"}})", "application/json");
    return false;
}

void ProviderStandIn::remember(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.method, request.path, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type"), request.body});
}

}  // namespace kestrium::stand_ins
