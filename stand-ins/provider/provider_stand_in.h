#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace kestrium::stand_ins {

// An OpenAI-style chat-completions service that answers from a script:
// POST /v1/chat/completions streams the scripted body in the scripted
// pieces; GET /v1/models lists models. Requests need "Bearer <key>" with one
// of the accepted keys, else 401.
class ProviderStandIn {
public:
    struct Script {
        int status = 200;
        std::vector<std::string> pieces;     // the body, sent as one chunk each
        std::chrono::milliseconds pause{0};  // between pieces
        // Break the connection off after this many pieces, as a provider
        // that drops mid-answer does: no closing chunk, no [DONE].
        std::optional<std::size_t> cut_after{};
        // The pieces after the content: the closing chunk, the usage chunk
        // when usage was asked for, and [DONE].
        std::size_t closing = 0;
    };
    // How a stream reports an error once it has begun (the status is 200 by
    // then): an `error` object in a data line, then [DONE], as vLLM and
    // OpenRouter do; or an `event: error` line with its data, as
    // Anthropic-style streams passed through a gateway do.
    enum class StreamError { none, object, event };
    // One line of a script file: when the last user message contains `when`
    // (any case; empty matches every request), answer `text` in pieces of
    // `chunk_chars` characters, `delay` apart (breaking the connection off
    // after `cut_after_chunks` pieces when set), ending with `finish_reason`
    // ("length" for an answer cut at the token limit); with `stream_error`,
    // `error` is reported inside the stream after `error_after_chunks`
    // pieces instead of the end; or, with an error status, answer that status
    // with `error` as the message.
    struct Rule {
        std::string when;
        std::string text;
        int status = 200;
        std::string error;
        std::size_t chunk_chars = 24;
        std::chrono::milliseconds delay{0};
        std::optional<std::size_t> cut_after_chunks;
        std::string finish_reason = "stop";
        StreamError stream_error = StreamError::none;
        std::size_t error_after_chunks = 1;
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    explicit ProviderStandIn(std::vector<std::string> accepted_keys, std::size_t workers = 16);

    // Standing in for a model server (Ollama, LM Studio, llama.cpp's
    // server, vLLM): GET /v1/models lists these, each with vLLM's
    // max_model_len when `context` is set, and a completion naming any other
    // model is refused with 404 as Ollama refuses it. Without a call every
    // model is served, as the two providers' stand-in always did.
    struct ServedModel {
        std::string id;
        std::optional<std::int64_t> context{};
    };
    void serve_models(std::vector<ServedModel> models);
    // Like a server on the user's own computer: no key needed (one sent is
    // ignored, as Ollama documents: "required but ignored").
    void open_to_all() { open_ = true; }

    bool start(int port = 0) { return server_.start(port); }
    bool serve(int port) { return server_.serve(port); }
    std::string origin() const { return server_.origin(); }

    // The exact answer to every following completion, ahead of any rules.
    void script(Script script);
    void rules(std::vector<Rule> rules);
    // Reads a script file: {"answers": [{"when", "text", "status", "error",
    // "chunk_chars", "delay_ms", "cut_after_chunks", "finish_reason",
    // "stream_error" ("object" or "event"), "error_after_chunks"}, ...]}.
    // nullopt with a message on error.
    static std::optional<std::vector<Rule>> load_rules(const std::string& path, std::string& error);
    // An answer text streamed as the providers do: content deltas of about
    // chunk_chars characters, then usage, then [DONE].
    // Usage comes only when the request asked for it with
    // stream_options.include_usage, as OpenAI documents ("If set, an
    // additional chunk will be streamed ... The usage field on this chunk
    // shows the token usage statistics"), and the model servers follow.
    static Script streamed_text(const std::string& text, const std::string& model, std::size_t prompt_chars,
                                std::size_t chunk_chars, std::chrono::milliseconds delay, bool include_usage = true,
                                const std::string& finish_reason = "stop");
    // The first `after` content pieces of `answer`, then the error as
    // `form` reports it, then [DONE].
    static Script broken_by_error(Script answer, StreamError form, const std::string& message, std::size_t after);
    // An answer in the format the page parses: content deltas, then usage.
    static Script streamed_answer(const std::vector<std::string>& deltas);
    std::vector<Seen> seen();

private:
    // Answers 401 itself when the key is not accepted.
    bool authorised(const httplib::Request& request, httplib::Response& response) const;
    void remember(const httplib::Request& request);
    Script answer_for(const std::string& request_body);
    std::string model_list();
    std::optional<std::string> unknown_model(const std::string& request_body);

    LoopbackServer server_;
    std::vector<std::string> accepted_keys_;
    std::mutex mutex_;
    std::optional<Script> script_;
    std::vector<Rule> rules_;
    std::optional<std::vector<ServedModel>> served_;
    bool open_ = false;
    std::vector<Seen> seen_;
};

}  // namespace kestrium::stand_ins
