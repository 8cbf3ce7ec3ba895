#pragma once

#include <chrono>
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
        std::vector<std::string> pieces;  // the body, sent as one chunk each
        std::chrono::milliseconds pause{0};  // between pieces
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    explicit ProviderStandIn(std::vector<std::string> accepted_keys);

    bool start(int port = 0) { return server_.start(port); }
    bool serve(int port) { return server_.serve(port); }
    std::string origin() const { return server_.origin(); }

    // The answer to every following completion.
    void script(Script script);
    // An answer in the format the page parses: content deltas, then usage.
    static Script streamed_answer(const std::vector<std::string>& deltas);
    std::vector<Seen> seen();

private:
    // Answers 401 itself when the key is not accepted.
    bool authorised(const httplib::Request& request, httplib::Response& response) const;
    void remember(const httplib::Request& request);

    LoopbackServer server_;
    std::vector<std::string> accepted_keys_;
    std::mutex mutex_;
    Script script_;
    std::vector<Seen> seen_;
};

}  // namespace kestrium::stand_ins
