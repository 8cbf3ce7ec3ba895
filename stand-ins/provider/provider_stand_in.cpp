#include "provider/provider_stand_in.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace kestrium::stand_ins {

ProviderStandIn::ProviderStandIn(std::vector<std::string> accepted_keys, std::size_t workers)
    : server_(workers), accepted_keys_(std::move(accepted_keys)) {
    auto& routes = server_.routes();
    routes.Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request);
        if (!authorised(request, response)) return;
        response.set_content(model_list(), "application/json");
    });
    routes.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
        remember(request);
        if (!authorised(request, response)) return;
        if (auto refusal = unknown_model(request.body)) {
            response.status = 404;
            response.set_content(*refusal, "application/json");
            return;
        }
        Script script = answer_for(request.body);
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
            if (state->cut_after && *next >= *state->cut_after) return false;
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

void ProviderStandIn::serve_models(std::vector<ServedModel> models) {
    std::lock_guard lock(mutex_);
    served_ = std::move(models);
}

// OpenAI's list shape, which Ollama, LM Studio, llama.cpp's server and vLLM
// all answer: {"object": "list", "data": [{"id", "object": "model",
// "created", "owned_by"}]}; vLLM adds each model's max_model_len.
std::string ProviderStandIn::model_list() {
    std::lock_guard lock(mutex_);
    if (!served_) return R"({"object":"list","data":[{"id":"stand-in-model","object":"model"}]})";
    nlohmann::json data = nlohmann::json::array();
    for (const auto& model : *served_) {
        nlohmann::json entry = {
            {"id", model.id}, {"object", "model"}, {"created", 1735689600}, {"owned_by", "library"}};
        if (model.context) entry["max_model_len"] = *model.context;
        data.push_back(std::move(entry));
    }
    return nlohmann::json{{"object", "list"}, {"data", data}}.dump();
}

// Ollama's answer for a model it does not have, in its OpenAI-compatible
// error shape: 404 {"error": {"message": "model \"x\" not found, try pulling
// it first", "type": "api_error", "param": null, "code": null}}.
std::optional<std::string> ProviderStandIn::unknown_model(const std::string& request_body) {
    std::lock_guard lock(mutex_);
    if (!served_) return std::nullopt;
    const auto request = nlohmann::json::parse(request_body, nullptr, false);
    const std::string model = request.is_object() && request.contains("model") && request["model"].is_string()
                                  ? request["model"].get<std::string>()
                                  : "";
    for (const auto& served : *served_) {
        if (served.id == model) return std::nullopt;
    }
    return nlohmann::json{{"error",
                           {{"message", "model \"" + model + "\" not found, try pulling it first"},
                            {"type", "api_error"},
                            {"param", nullptr},
                            {"code", nullptr}}}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script answers every later completion request until it is replaced; answer_for copies it and
// does not use it up.
void ProviderStandIn::script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void ProviderStandIn::rules(std::vector<Rule> rules) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

namespace {

const char* const test_double_notice =
    "(Test double: this answer comes from the Kestrium stand-in provider, not from an AI model.)\n\n";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Each message's role and text, for the messages that have a text.
std::vector<std::pair<std::string, std::string>> message_texts(const nlohmann::json& request) {
    std::vector<std::pair<std::string, std::string>> texts;
    if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return texts;
    for (const auto& message : request["messages"]) {
        // Messages whose content is not a plain string, such as a list of parts, are passed over,
        // so they count neither for rule matching nor for the prompt size.
        if (!message.is_object() || !message.contains("content") || !message["content"].is_string()) continue;
        texts.emplace_back(message.value("role", ""), message["content"].get<std::string>());
    }
    return texts;
}

// How a request without a matching rule is answered: a test-double notice,
// then a sentence citing up to three paragraph ids found in the request.
std::string default_answer(const std::vector<std::pair<std::string, std::string>>& texts) {
    static const std::regex citation(R"(\[(pg\d+-p\d+|p\d+|d\d+-p\d+|d\d+-pg\d+-p\d+)\])");
    std::vector<std::string> ids;
    for (const auto& [role, content] : texts) {
        // The match includes the brackets, so ids can go straight into the answer as citations.
        // Repeats are dropped: "[p1] [p2] [p1]" yields two ids and the text "begins at [p1], and
        // [p2] follows it".
        for (auto it = std::sregex_iterator(content.begin(), content.end(), citation);
             it != std::sregex_iterator() && ids.size() < 3; ++it) {
            if (std::find(ids.begin(), ids.end(), it->str()) == ids.end()) ids.push_back(it->str());
        }
    }
    std::string answer = test_double_notice;
    if (ids.empty()) {
        return answer +
               "Here is a sample answer so you can see how answers stream in. No document came with the "
               "request, so nothing is cited.";
    }
    answer +=
        "Here is a sample answer so you can see how answers stream in and how citations work. The document "
        "begins at " +
        ids[0];
    if (ids.size() == 2) answer += ", and " + ids[1] + " follows it";
    if (ids.size() == 3) answer += "; " + ids[1] + " and " + ids[2] + " follow it";
    return answer +
           ".\n\n- A real model would review these paragraphs here.\n- Click a citation to open its paragraph.";
}

}  // namespace

ProviderStandIn::Script ProviderStandIn::answer_for(const std::string& request_body) {
    std::vector<Rule> rules;
    {
        std::lock_guard lock(mutex_);
        if (script_) return *script_;
        rules = rules_;
    }
    const auto request = nlohmann::json::parse(request_body, nullptr, false);
    const auto texts = message_texts(request);
    std::string last_user;
    std::size_t prompt_chars = 0;
    for (const auto& [role, content] : texts) {
        prompt_chars += content.size();
        if (role == "user") last_user = content;
    }
    const std::string model = request.is_object() && request.contains("model") && request["model"].is_string()
                                  ? request["model"].get<std::string>()
                                  : "stand-in-model";
    const std::string asked = lower(last_user);
    const bool include_usage = request.is_object() && request.contains("stream_options") &&
                               request["stream_options"].is_object() &&
                               request["stream_options"].value("include_usage", false) == true;
    const auto bounded = [&](const std::string& text, std::size_t chunk_chars, std::chrono::milliseconds delay,
                             const std::string& reason) {
        return streamed_text(text, model, prompt_chars, chunk_chars, delay, include_usage, reason);
    };
    for (const auto& rule : rules) {
        if (!rule.when.empty() && asked.find(lower(rule.when)) == std::string::npos) continue;
        if (rule.status < 200 || rule.status > 299) {
            Script failure;
            failure.status = rule.status;
            failure.pieces = {nlohmann::json{{"error", {{"message", rule.error}}}}.dump()};
            return failure;
        }
        Script answer = bounded(test_double_notice + rule.text, rule.chunk_chars, rule.delay, rule.finish_reason);
        answer.cut_after = rule.cut_after_chunks;
        if (rule.stream_error != StreamError::none) {
            return broken_by_error(std::move(answer), rule.stream_error, rule.error, rule.error_after_chunks);
        }
        return answer;
    }
    return bounded(default_answer(texts), 24, std::chrono::milliseconds(0), "stop");
}

ProviderStandIn::Script ProviderStandIn::streamed_text(const std::string& text, const std::string& model,
                                                       std::size_t prompt_chars, std::size_t chunk_chars,
                                                       std::chrono::milliseconds delay, bool include_usage,
                                                       const std::string& finish_reason) {
    Script script;
    script.pause = delay;
    const std::size_t size = std::max<std::size_t>(chunk_chars, 1);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.size(), start + size);
        // Keep each piece whole UTF-8.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        nlohmann::json event = {
            {"model", model}, {"choices", {{{"index", 0}, {"delta", {{"content", text.substr(start, end - start)}}}}}}};
        if (include_usage) event["usage"] = nullptr;
        script.pieces.push_back("data: " + event.dump() + "\n\n");
        start = end;
    }
    const std::size_t prompt_tokens = (prompt_chars + 3) / 4;
    const std::size_t completion_tokens = (text.size() + 3) / 4;
    nlohmann::json last = {
        {"model", model},
        {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish_reason}}}}};
    // As OpenAI documents include_usage (and vLLM and Ollama follow it): every
    // chunk carries "usage": null, and one more chunk with no choices carries
    // the request's usage just before [DONE].
    if (include_usage) last["usage"] = nullptr;
    script.pieces.push_back("data: " + last.dump() + "\n\n");
    if (include_usage) {
        const nlohmann::json usage = {{"model", model},
                                      {"choices", nlohmann::json::array()},
                                      {"usage",
                                       {{"prompt_tokens", prompt_tokens},
                                        {"completion_tokens", completion_tokens},
                                        {"total_tokens", prompt_tokens + completion_tokens}}}};
        script.pieces.push_back("data: " + usage.dump() + "\n\n");
    }
    script.pieces.push_back("data: [DONE]\n\n");
    script.closing = include_usage ? 3 : 2;
    return script;
}

ProviderStandIn::Script ProviderStandIn::broken_by_error(Script answer, StreamError form, const std::string& message,
                                                         std::size_t after) {
    // The content pieces come first, then the closing ones.
    const std::size_t content = answer.pieces.size() >= answer.closing ? answer.pieces.size() - answer.closing : 0;
    answer.pieces.resize(std::min(after, content));
    if (form == StreamError::object) {
        // vLLM: {"error": {"object": "error", "message", "type", "param", "code"}}, then [DONE].
        const nlohmann::json error = {{"error",
                                       {{"object", "error"},
                                        {"message", message},
                                        {"type", "InternalServerError"},
                                        {"param", nullptr},
                                        {"code", 500}}}};
        answer.pieces.push_back("data: " + error.dump() + "\n\n");
    } else {
        const nlohmann::json error = {{"type", "error"},
                                      {"error", {{"type", "overloaded_error"}, {"message", message}}}};
        answer.pieces.push_back("event: error\ndata: " + error.dump() + "\n\n");
    }
    answer.pieces.push_back("data: [DONE]\n\n");
    return answer;
}

std::optional<std::vector<ProviderStandIn::Rule>> ProviderStandIn::load_rules(const std::string& path,
                                                                              std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    const auto script = nlohmann::json::parse(file, nullptr, false);
    if (!script.is_object() || !script.contains("answers") || !script["answers"].is_array()) {
        error = path + ": expected {\"answers\": [...]}";
        return std::nullopt;
    }
    std::vector<Rule> rules;
    for (const auto& entry : script["answers"]) {
        if (!entry.is_object()) {
            error = path + ": every answer must be an object";
            return std::nullopt;
        }
        Rule rule;
        rule.when = entry.value("when", "");
        rule.text = entry.value("text", "");
        rule.status = entry.value("status", 200);
        rule.error = entry.value("error", "");
        rule.chunk_chars = entry.value("chunk_chars", std::size_t{24});
        rule.delay = std::chrono::milliseconds(entry.value("delay_ms", 0));
        if (entry.contains("cut_after_chunks")) rule.cut_after_chunks = entry.value("cut_after_chunks", std::size_t{0});
        rule.finish_reason = entry.value("finish_reason", std::string("stop"));
        const std::string stream_error = entry.value("stream_error", std::string());
        if (stream_error == "object") {
            rule.stream_error = StreamError::object;
        } else if (stream_error == "event") {
            rule.stream_error = StreamError::event;
        } else if (!stream_error.empty()) {
            error = path + ": stream_error must be \"object\" or \"event\"";
            return std::nullopt;
        }
        rule.error_after_chunks = entry.value("error_after_chunks", std::size_t{1});
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Builds a script from pieces the caller has already divided, one event each. Each delta must be
// valid UTF-8 by itself, or dump() throws.
ProviderStandIn::Script ProviderStandIn::streamed_answer(const std::vector<std::string>& deltas) {
    Script script;
    for (const auto& delta : deltas) {
        nlohmann::json event = {{"choices", {{{"index", 0}, {"delta", {{"content", delta}}}}}}};
        script.pieces.push_back("data: " + event.dump() + "\n\n");
    }
    // The usage is fixed whatever the deltas hold, and it comes with an empty choices list, so a
    // client that always reads the first choice would fail here.
    script.pieces.push_back(
        R"(data: {"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":5,"total_tokens":17}})"
        "\n\n");
    script.pieces.push_back("data: [DONE]\n\n");
    return script;
}

std::vector<ProviderStandIn::Seen> ProviderStandIn::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool ProviderStandIn::authorised(const httplib::Request& request, httplib::Response& response) const {
    if (open_) return true;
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
