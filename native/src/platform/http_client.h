#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::seconds timeout{30};  // the whole exchange, streaming included
};

struct HttpResponse {
    enum class Outcome {
        completed,      // a status and the whole body arrived
        not_started,    // the client could not be set up
        unreachable,    // no answer: name, connection, TLS, time-out
        stopped,        // the chunk sink asked to stop
    };
    Outcome outcome = Outcome::not_started;
    long status = 0;
    std::string body;  // empty when the body went to a chunk sink
};

// Receives the body piece by piece as it arrives, with the response status.
// Returning false stops the transfer.
using ChunkSink = std::function<bool(long status, std::string_view chunk)>;

// Outbound HTTP(S). Redirects are never followed: a relay must not carry a
// secret header to a host it did not choose. One call per exchange; safe to
// use from several threads at once.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // With a sink the body is streamed to it; without, it is collected.
    virtual HttpResponse send(const HttpRequest& request, const ChunkSink* sink = nullptr) = 0;
};

std::unique_ptr<HttpClient> make_system_http_client();

}  // namespace kestrium::platform
