#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace kestrium::stand_ins {

// CourtListener's REST v4 as Kestrium uses it: the courts list, the opinion
// search and the citation lookup, answered from a small set of real cases in
// the shapes the service documents and its published source writes:
// - every request needs "Token <token>" (else 401 `detail`);
// - the citation lookup counts citations: 60 a minute, where a request is
//   admitted while the last minute holds fewer than 60 (so one oversized
//   request passes and the next is refused with `error_message` and
//   `wait_until`, the oversized one holding the window for count/60
//   minutes), and it looks up at most 250 citations a request (the rest get
//   status 429 "Too many citations requested.");
// - the search marks the matched passage only with `highlight=on` (else the
//   snippet is the opinion's opening) and refuses unbalanced quotes (400
//   `detail`);
// - throttle(n, wait, rate) makes the next n requests answer the per-user
//   throttle (429, `detail` "Request was throttled. Rate limit exceeded:
//   RATE. Expected available in N seconds." and Retry-After: N).
// A test that runs the stand-in as a program throttles it with
// POST /stand-in/throttle?requests=N&seconds=S[&rate=R].
class CourtListenerStandIn {
public:
    struct Seen {
        std::string method;
        std::string target;  // path and query
        std::string authorization;
        std::string content_type;
        std::string user_agent;
        std::string body;
    };

    explicit CourtListenerStandIn(std::string token);

    bool start(int port = 0) { return server_.start(port); }
    bool serve(int port) { return server_.serve(port); }
    std::string origin() const { return server_.origin(); }

    // Without a wait the detail names none and no Retry-After is sent.
    void throttle(int requests);
    void throttle(int requests, std::chrono::seconds wait, std::string rate = "5/min");
    // Moves the stand-in's clock on, so a test can reach a wait's end.
    void pass_time(std::chrono::seconds later);
    // Every later request answers 302 to this address (empty: stop).
    void redirect_to(std::string url);
    std::vector<Seen> seen();

private:
    using Clock = std::chrono::system_clock;
    struct Lookup {
        std::size_t citations;
        Clock::time_point at;
    };

    // Records the request; false (with the response set) when it is refused.
    // A citation lookup gives its number of citations.
    bool admit(const httplib::Request& request, httplib::Response& response,
               std::optional<std::size_t> citations = std::nullopt);
    // The citation count's throttle, under the lock; false (with the 429
    // set) when refused.
    bool admit_citations(std::size_t count, httplib::Response& response);
    Clock::time_point now();

    LoopbackServer server_;
    std::string token_;
    std::mutex mutex_;
    int throttled_ = 0;
    std::optional<std::chrono::seconds> wait_;
    std::string rate_ = "5/min";
    std::chrono::seconds clock_offset_{0};
    std::vector<Lookup> lookups_;
    std::string redirect_;
    std::vector<Seen> seen_;
};

}  // namespace kestrium::stand_ins
