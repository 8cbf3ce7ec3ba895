#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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
    // When not 0, a collected body longer than this stops the transfer
    // (outcome stopped, too_large set), so an answer cannot fill memory.
    std::size_t max_body = 0;
    // For a server on this computer: no proxy from the environment carries
    // it elsewhere, and the exchange stops before anything is sent unless
    // the connection is to a loopback address, whatever a name resolved to.
    bool this_computer_only = false;
};

struct HttpResponse {
    enum class Outcome {
        completed,    // a status and the whole body arrived
        not_started,  // the client could not be set up
        unreachable,  // no answer (name, connection, TLS, time-out), or the
                      // transfer broke off after the status
        stopped,      // a handler asked to stop
    };
    Outcome outcome = Outcome::not_started;
    long status = 0;
    std::string body;  // empty when the body went to a chunk sink
    // The final header block's fields as received (names as the server
    // wrote them, values trimmed), for callers that read one.
    std::vector<std::pair<std::string, std::string>> headers;
    bool too_large = false;  // stopped at request.max_body
};

// The first header of that name (ASCII case-insensitive), if any.
std::optional<std::string> header_value(const HttpResponse& response, std::string_view name);

// Follow a response as it arrives: the status once the headers are in, then
// the body piece by piece. Either returning false stops the transfer.
struct ResponseHandlers {
    std::function<bool(long status)> on_status;
    std::function<bool(std::string_view piece)> on_body;
    // Asked about once a second while nothing arrives; false stops the
    // transfer, so a silent server cannot hold a cancelled one open.
    std::function<bool()> still_wanted;
};

// Outbound HTTP(S). Redirects are never followed: a relay must not carry a
// secret header to a host it did not choose. One call per exchange; safe to
// use from several threads at once.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // With handlers the body goes to them; without, it is collected.
    virtual HttpResponse send(const HttpRequest& request, const ResponseHandlers* handlers = nullptr) = 0;
};

std::unique_ptr<HttpClient> make_system_http_client();

}  // namespace kestrium::platform
