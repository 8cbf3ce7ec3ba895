#pragma once

#include <httplib.h>

#include "service.h"

namespace kestrium::account {

// The service's HTTP face: every route, the publishable-key check, CORS for
// the app's origin, and JSON bodies on every error.
class AccountServer {
public:
    explicit AccountServer(Service& service);

    // Binds to the configured host and port (port 0: the system picks);
    // false when the address is taken.
    bool bind();
    int port() const { return port_; }
    // Serves until stop(); returns false when serving failed.
    bool listen() { return server_.listen_after_bind(); }
    void stop() { server_.stop(); }
    bool is_running() const { return server_.is_running(); }

private:
    httplib::Server::HandlerResponse before_routing(const httplib::Request& request, httplib::Response& response);

    Service& service_;
    httplib::Server server_;
    int port_ = -1;
};

}  // namespace kestrium::account
