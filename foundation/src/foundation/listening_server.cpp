#include "foundation/listening_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kestrium::net {
namespace {

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) freeaddrinfo(first);
    }
};

int bound_port(int sock) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

}  // namespace

int system_listen_backlog(const char* path) {
    std::ifstream file(path);
    long value = 0;
    if (file >> value && value > 0 && value <= 1 << 30) return static_cast<int>(value);
    return SOMAXCONN;
}

Result<int> parse_listen_backlog(const std::string& text, const char* setting) {
    const int maximum = system_listen_backlog();
    if (text.empty()) return maximum;
    // strtol would let a leading space or sign through.
    const bool digit_first = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
    char* end = nullptr;
    errno = 0;
    const long value = digit_first ? std::strtol(text.c_str(), &end, 10) : 0;
    if (!digit_first || *end != '\0' || errno == ERANGE || value < 1 || value > maximum) {
        return fail(std::string(setting) + " must be a whole number from 1 to " + std::to_string(maximum) +
                    " (the system's maximum, net.core.somaxconn); leave it unset for the maximum.");
    }
    return static_cast<int>(value);
}

ListeningServer::~ListeningServer() {
    // Bound but never served: the library closes only a socket it serves on.
    if (!is_running() && svr_sock_ != INVALID_SOCKET) {
        ::close(svr_sock_);
        svr_sock_ = INVALID_SOCKET;
    }
}

bool ListeningServer::listen_after_bind() {
    const bool served = httplib::Server::listen_after_bind();
    // The library closes the socket when accepting fails but keeps its
    // number, which by now may be another file's: forget it.
    svr_sock_ = INVALID_SOCKET;
    return served;
}

Result<int> ListeningServer::bind_and_listen(const std::string& host, int port, int backlog) {
    if (svr_sock_ != INVALID_SOCKET) return fail("This server already listens.");
    if (port < 0 || port > 65535) return fail("The port must be from 0 to 65535.");
    if (backlog < 1) return fail("The listen backlog must be at least 1.");
    // The addresses the library's own bind would take for the same host, so
    // a host that served before serves the same peers now: no AI_PASSIVE (an
    // empty host is the loopback interface, not every interface).
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const std::string service = std::to_string(port);
    const char* node = host.empty() ? nullptr : host.c_str();
    if (const int problem = getaddrinfo(node, service.c_str(), &hints, &addresses.first); problem != 0) {
        return fail("Cannot listen on " + host + ": " + gai_strerror(problem) + ".");
    }
    std::string why = "no address";
    for (addrinfo* address = addresses.first; address; address = address->ai_next) {
        const int sock = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (sock < 0) {
            why = std::strerror(errno);
            continue;
        }
        // No SO_REUSEPORT (the library's default adds it): with it a second
        // server binds the same port and the kernel splits the connections.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // An IPv6 socket takes IPv4 peers too, as the library's does, whatever
        // net.ipv6.bindv6only says; "::" then also holds the IPv4 port.
        if (address->ai_family == AF_INET6) {
            int no = 0;
            setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
        }
        if (::bind(sock, address->ai_addr, address->ai_addrlen) != 0 || ::listen(sock, backlog) != 0) {
            why = std::strerror(errno);
            ::close(sock);
            continue;
        }
        const int bound = bound_port(sock);
        if (bound <= 0) {
            why = std::strerror(errno);
            ::close(sock);
            continue;
        }
        svr_sock_ = sock;
        return bound;
    }
    return fail("Cannot listen on " + host + ":" + service + ": " + why + ".");
}

}  // namespace kestrium::net
