#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "foundation/listening_server.h"

namespace kestrium::stand_ins {

// An HTTP server on the loopback interface, on a port the system picks,
// serving from its own threads until it is destroyed. It listens with the
// system's longest accept queue, as the services it stands in for do, so a
// benchmark's burst measures the server and not a queue of five.
class LoopbackServer {
public:
    // Streams hold a worker each for their whole life.
    explicit LoopbackServer(std::size_t workers = 16) {
        server_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        server_.set_keep_alive_timeout(1);
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& routes() { return server_; }

    // Starts serving; port 0 lets the system choose.
    bool start(int port = 0) {
        if (!bind(port)) return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket already listens; connections wait until accepted.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // Blocks serving on the calling thread (the stand-in programs).
    bool serve(int port) {
        if (!bind(port)) {
            std::fprintf(stderr, "%s\n", problem_.c_str());
            return false;
        }
        return server_.listen_after_bind();
    }

    int port() const { return port_; }
    // Why start or serve could not listen.
    const std::string& problem() const { return problem_; }
    socket_t listening_socket() const { return server_.listening_socket(); }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    bool bind(int port) {
        auto bound = server_.bind_and_listen("127.0.0.1", port, net::system_listen_backlog());
        if (!bound) {
            problem_ = bound.error();
            port_ = -1;
            return false;
        }
        port_ = *bound;
        return true;
    }

    net::ListeningServer server_;
    std::thread thread_;
    int port_ = -1;
    std::string problem_;
};

}  // namespace kestrium::stand_ins
