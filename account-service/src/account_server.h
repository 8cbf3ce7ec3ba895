#pragma once

#include <httplib.h>

#include <string>

#include "foundation/listening_server.h"
#include "service.h"

namespace kestrium::account {

// The service's HTTP face: every route, the publishable-key check, CORS for
// the app's origin, and JSON bodies on every error.
class AccountServer {
public:
    explicit AccountServer(Service& service);

    // Binds to the configured host and port (port 0: the system picks) and
    // listens with the configured backlog; false when the address is taken
    // or not available, with why in bind_problem().
    bool bind();
    const std::string& bind_problem() const { return bind_problem_; }
    int port() const { return port_; }
    // The socket connections queue on until a worker accepts them.
    socket_t listening_socket() const { return server_.listening_socket(); }
    // Serves until stop(); returns false when serving failed.
    bool listen() { return server_.listen_after_bind(); }
    void stop() { server_.stop(); }
    bool is_running() const { return server_.is_running(); }

private:
    httplib::Server::HandlerResponse before_routing(const httplib::Request& request, httplib::Response& response);

    Service& service_;
    net::ListeningServer server_;
    int port_ = -1;
    std::string bind_problem_;
};

}  // namespace kestrium::account
