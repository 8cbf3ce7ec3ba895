#pragma once

#include <httplib.h>

#include <string>

#include "foundation/result.h"

namespace kestrium::net {

// The longest accept queue the system grants (net.core.somaxconn on Linux):
// listen() silently cuts a longer backlog to it.
int system_listen_backlog();

// A backlog setting as an operator writes it: empty gives the system's
// maximum; otherwise a whole number from 1 to that maximum, since a larger
// one would be cut without a word.
Result<int> parse_listen_backlog(const std::string& text, const char* setting);

// An HTTP server on a listening socket of our own. Debian's prebuilt
// cpp-httplib listens with a backlog of 5, fixed when the library was
// compiled, so a burst of connections overflows the accept queue and waits
// out TCP's retries (1, 3, 7, 15 s); here the socket is bound and put to
// listening with the backlog we choose, then handed to the library, which
// accepts from it as from its own.
class ListeningServer : public httplib::Server {
public:
    ListeningServer() = default;
    ~ListeningServer() override;
    ListeningServer(const ListeningServer&) = delete;
    ListeningServer& operator=(const ListeningServer&) = delete;

    // Binds host:port (0: the system picks) with SO_REUSEADDR only, so a
    // restart reuses the port at once while a second server on a taken
    // port is refused; the port bound, or why not.
    Result<int> bind_and_listen(const std::string& host, int port, int backlog);

    // The descriptor of the bound socket, for a check of what it listens with.
    socket_t listening_socket() const { return svr_sock_; }
};

}  // namespace kestrium::net
