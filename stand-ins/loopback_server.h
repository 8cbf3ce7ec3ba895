#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kestrium::stand_ins {

// An HTTP server on the loopback interface, on a port the system picks,
// serving from its own threads until it is destroyed.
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
        port_ =
            port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
        if (port_ <= 0) return false;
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
        port_ = port;
        return server_.listen("127.0.0.1", port);
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace kestrium::stand_ins
