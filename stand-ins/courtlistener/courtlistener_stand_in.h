#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace kestrium::stand_ins {

// CourtListener's REST v4 as Kestrium uses it: the courts list, the opinion
// search and the citation lookup, answered from a small set of real cases.
// Every request needs "Token <token>" (else 401); throttle(n) makes the next
// n requests answer 429, and with a wait the answer names the time
// (`wait_until`) when asking again is allowed. A test that runs the stand-in
// as a program throttles it with POST /stand-in/throttle?requests=N&seconds=S.
class CourtListenerStandIn {
public:
    struct Seen {
        std::string method;
        std::string target;  // path and query
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    explicit CourtListenerStandIn(std::string token);

    bool start(int port = 0) { return server_.start(port); }
    bool serve(int port) { return server_.serve(port); }
    std::string origin() const { return server_.origin(); }

    void throttle(int requests);
    void throttle(int requests, std::chrono::seconds wait);
    // Every later request answers 302 to this address (empty: stop).
    void redirect_to(std::string url);
    std::vector<Seen> seen();

private:
    // Records the request; false (with the response set) when it is refused.
    bool admit(const httplib::Request& request, httplib::Response& response);

    LoopbackServer server_;
    std::string token_;
    std::mutex mutex_;
    int throttled_ = 0;
    std::optional<std::chrono::seconds> wait_;
    std::string redirect_;
    std::vector<Seen> seen_;
};

}  // namespace kestrium::stand_ins
