// The listening sockets a burst of connections queues on, and the hashing
// slots a burst of sign-ins waits for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "account_server.h"
#include "cpu_quota.h"
#include "crypto.h"
#include "foundation/listening_server.h"
#include "loopback_server.h"
#include "mailer.h"
#include "provider/provider_stand_in.h"
#include "service_fixture.h"
#include "support/temp_dir.h"

namespace kestrium::account::testing {
namespace {

// What the kernel says a listening socket's accept queue holds, as `ss -lnt`
// shows it (Send-Q of a listening socket is its backlog): read back from the
// socket itself, not from what we asked for.
int backlog_of(socket_t sock) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    if (info.tcpi_state != TCP_LISTEN) return -2;
    return static_cast<int>(info.tcpi_sacked);
}

// The same through ss, an independent reader.
int backlog_by_ss(int port) {
    const std::string command = "ss -Hlnt 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char state[32] = {};
    int queued = -1;
    int backlog = -1;
    const int read = std::fscanf(pipe, "%31s %d %d", state, &queued, &backlog);
    pclose(pipe);
    return read == 3 ? backlog : -1;
}

// Sets the variable for one scope, restoring what was there.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Variable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

ServiceConfig local_config(const std::filesystem::path& folder) {
    ServiceConfig config;
    config.port = 0;
    config.data_folder = folder;
    config.publishable_key = publishable_key;
    config.allowed_origins = {app_origin};
    config.worker_threads = 8;
    return config;
}

struct BacklogCase {
    const char* name;
    int configured;
    int expected;  // -1: the system's maximum
};

class ServiceBacklog : public ::testing::TestWithParam<BacklogCase> {};

TEST_P(ServiceBacklog, TheSocketListensWithTheConfiguredQueue) {
    const auto& c = GetParam();
    kestrium::testing::TempDir data;
    ServiceConfig config = local_config(data.path());
    config.listen_backlog = c.configured;
    const auto service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
    AccountServer server(*service);
    ASSERT_TRUE(server.bind()) << server.bind_problem();
    const int expected = c.expected < 0 ? net::system_listen_backlog() : c.expected;
    EXPECT_EQ(backlog_of(server.listening_socket()), expected);
    EXPECT_EQ(backlog_by_ss(server.port()), expected);
    std::thread serving([&] { server.listen(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    httplib::Client client("127.0.0.1", server.port());
    const auto reply = client.Get("/health/live");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << "the library serves on the socket we handed it";
    server.stop();
    serving.join();
}

INSTANTIATE_TEST_SUITE_P(Backlogs, ServiceBacklog,
                         ::testing::Values(BacklogCase{"unset_is_the_system_maximum", 0, -1},
                                           BacklogCase{"a_setting", 37, 37}, BacklogCase{"one", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandInBacklog, TheProviderStandInListensWithTheSystemMaximum) {
    stand_ins::ProviderStandIn provider({"sk-test-" + std::string(24, 'a')});
    ASSERT_TRUE(provider.start());
    const std::string origin = provider.origin();
    const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
    EXPECT_EQ(backlog_by_ss(port), net::system_listen_backlog());
}

TEST(StandInBacklog, AStandInRestartedOnTheSamePortServesAgain) {
    int port = 0;
    {
        stand_ins::LoopbackServer first;
        first.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("first", "text/plain");
        });
        ASSERT_TRUE(first.start());
        port = first.port();
        // A served request leaves the port's connection in TIME_WAIT.
        httplib::Client client("127.0.0.1", port);
        ASSERT_TRUE(client.Get("/"));
    }
    stand_ins::LoopbackServer second;
    second.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("second", "text/plain");
    });
    ASSERT_TRUE(second.start(port)) << second.problem();
    httplib::Client client("127.0.0.1", port);
    const auto reply = client.Get("/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "second");
    EXPECT_EQ(backlog_of(second.listening_socket()), net::system_listen_backlog());
}

TEST(StandInBacklog, ATakenPortIsRefusedWithWhy) {
    stand_ins::LoopbackServer first;
    ASSERT_TRUE(first.start());
    stand_ins::LoopbackServer second;
    EXPECT_FALSE(second.start(first.port()));
    EXPECT_NE(second.problem().find("Address already in use"), std::string::npos) << second.problem();
    EXPECT_EQ(second.listening_socket(), INVALID_SOCKET);
}

TEST(ServiceBacklog, ATakenPortIsRefusedWithWhy) {
    kestrium::testing::TempDir data;
    ServiceConfig config = local_config(data.path() / "a");
    const auto first_service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
    AccountServer first(*first_service);
    ASSERT_TRUE(first.bind());
    config = local_config(data.path() / "b");
    config.port = first.port();
    const auto second_service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
    AccountServer second(*second_service);
    EXPECT_FALSE(second.bind());
    EXPECT_NE(second.bind_problem().find("Address already in use"), std::string::npos) << second.bind_problem();
    EXPECT_EQ(second.port(), -1);
}

TEST(ServiceBacklog, AServerBoundButNeverServedGivesItsPortBack) {
    kestrium::testing::TempDir data;
    ServiceConfig config = local_config(data.path() / "a");
    int port = 0;
    {
        const auto service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
        AccountServer unused(*service);
        ASSERT_TRUE(unused.bind());
        port = unused.port();
    }
    // The library closes only a socket it has served on; a service that
    // stopped before serving (a failed start) must not keep the port.
    config = local_config(data.path() / "b");
    config.port = port;
    const auto service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
    AccountServer again(*service);
    EXPECT_TRUE(again.bind()) << again.bind_problem();
}

// What a listening socket is bound to, as the kernel says.
std::string address_of(socket_t sock) {
    if (sock == INVALID_SOCKET) return "nothing";
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "unknown";
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof(text));
        return text;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof(text));
    int v6only = -1;
    socklen_t size = sizeof(v6only);
    getsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size);
    return std::string("[") + text + "]" + (v6only == 0 ? " and IPv4" : " alone");
}

// The library's own server, to compare with: what its bind_to_any_port takes.
class LibraryServer : public httplib::Server {
public:
    ~LibraryServer() override {
        if (svr_sock_ != INVALID_SOCKET) ::close(svr_sock_);
    }
    std::string bind_any(const std::string& host) {
        return bind_to_any_port(host) > 0 ? address_of(svr_sock_) : "nothing";
    }
};

std::string ours_bind_any(const std::string& host) {
    net::ListeningServer server;
    return server.bind_and_listen(host, 0, 16) ? address_of(server.listening_socket()) : "nothing";
}

// Every host the service's KESTRIUM_ACCOUNT_HOST or a caller may give, and
// what each binds compared with the library's bind, one line per host that
// differs.
std::string differences_from_the_library() {
    std::string differences;
    for (const char* host : {"127.0.0.1", "localhost", "::1", "::", "0.0.0.0", ""}) {
        LibraryServer library;
        const std::string theirs = library.bind_any(host);
        const std::string ours = ours_bind_any(host);
        if (theirs != ours) differences += std::string("'") + host + "': library " + theirs + ", ours " + ours + "\n";
    }
    // "::" holds the IPv4 port too, so an IPv4 server cannot take it beside.
    net::ListeningServer any;
    const auto port = any.bind_and_listen("::", 0, 16);
    if (port) {
        net::ListeningServer beside;
        if (beside.bind_and_listen("127.0.0.1", *port, 16)) differences += "127.0.0.1 bound beside [::]\n";
    }
    return differences;
}

TEST(ListeningSocket, BindsTheAddressesTheLibrarysOwnBindWould) { EXPECT_EQ(differences_from_the_library(), ""); }

// The same where the system makes IPv6 sockets IPv6-only by default
// (net.ipv6.bindv6only=1, as some distributions ship): a private network
// namespace lets the test set it.
TEST(ListeningSocket, BindsTheAddressesTheLibrarysOwnBindWouldWhereIpv6IsIpv6Only) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        const auto say = [&](const std::string& text, int code) {
            [[maybe_unused]] auto written = ::write(out[1], text.data(), text.size());
            _exit(code);
        };
        if (unshare(CLONE_NEWNET) != 0) say(std::string("no network namespace: ") + std::strerror(errno), 77);
        if (FILE* file = std::fopen("/proc/sys/net/ipv6/bindv6only", "w")) {
            std::fputs("1", file);
            if (std::fclose(file) != 0) say("bindv6only not set", 77);
        } else {
            say("bindv6only not writable", 77);
        }
        const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq loopback{};
        std::strcpy(loopback.ifr_name, "lo");
        if (ioctl(control, SIOCGIFFLAGS, &loopback) != 0) say("no loopback interface", 77);
        loopback.ifr_flags |= IFF_UP;
        if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0) say("loopback not brought up", 77);
        say(differences_from_the_library(), 0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << report;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << report;
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_EQ(report, "");
}

TEST(ListeningSocket, IsNotInheritedByAProgramTheServerStarts) {
    net::ListeningServer server;
    ASSERT_TRUE(server.bind_and_listen("127.0.0.1", 0, 16));
    const int sock = server.listening_socket();
    EXPECT_NE(fcntl(sock, F_GETFD) & FD_CLOEXEC, 0);
    // The shell's own descriptors, as a started program sees them.
    const std::string check = "test ! -e /proc/self/fd/" + std::to_string(sock);
    EXPECT_EQ(std::system(check.c_str()), 0) << "descriptor " << sock << " reached the child";
}

TEST(ListeningSocket, AFailedAcceptLeavesTheNextFileAlone) {
    int other = -1;
    {
        net::ListeningServer server;
        ASSERT_TRUE(server.bind_and_listen("127.0.0.1", 0, 16));
        const int sock = server.listening_socket();
        std::thread serving([&] { EXPECT_FALSE(server.listen_after_bind()); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Accepting fails (not a stop): the library closes the socket, and
        // the next file opened takes its number.
        ASSERT_EQ(::shutdown(sock, SHUT_RDWR), 0);
        serving.join();
        other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
    }
    EXPECT_NE(fcntl(other, F_GETFD), -1) << "the server closed a file that was not its own";
    ::close(other);
}

// Connections the server closed first wait in TIME_WAIT on its own port, as
// after a restart under load: the port is bound again at once.
TEST(ListeningSocket, APortWithConnectionsInTimeWaitIsBoundAgain) {
    int port = 0;
    {
        net::ListeningServer server;
        server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Connection", "close");
            response.set_content("bye", "text/plain");
        });
        const auto bound = server.bind_and_listen("127.0.0.1", 0, 16);
        ASSERT_TRUE(bound) << bound.error();
        port = *bound;
        std::thread serving([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 3; ++i) {
            httplib::Client client("127.0.0.1", port);
            const auto reply = client.Get("/", {{"Connection", "close"}});
            ASSERT_TRUE(reply);
            // The client waits for the server's close, so the server's side
            // closes first and its end is the one left in TIME_WAIT.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        server.stop();
        serving.join();
    }
    const std::string command = "ss -Htan state time-wait 'sport = :" + std::to_string(port) + "' 2>/dev/null | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int waiting = 0;
    ASSERT_EQ(std::fscanf(pipe, "%d", &waiting), 1);
    pclose(pipe);
    net::ListeningServer again;
    const auto bound = again.bind_and_listen("127.0.0.1", port, 16);
    EXPECT_TRUE(bound) << bound.error() << " (" << waiting << " connections in TIME_WAIT on the port)";
    if (waiting == 0) std::printf("no connection of the port was seen in TIME_WAIT: the rebind proves less here\n");
}

TEST(ListeningSocket, AStoppedServerBindsAndServesAgain) {
    net::ListeningServer server;
    server.Get(
        "/", [](const httplib::Request&, httplib::Response& response) { response.set_content("here", "text/plain"); });
    int port = 0;
    for (int round = 0; round < 2; ++round) {
        const auto bound = server.bind_and_listen("127.0.0.1", port, 16);
        ASSERT_TRUE(bound) << "round " << round << ": " << bound.error();
        port = *bound;
        std::thread serving([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        httplib::Client client("127.0.0.1", port);
        const auto reply = client.Get("/");
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(reply->body, "here");
        server.stop();
        serving.join();
        EXPECT_EQ(server.listening_socket(), INVALID_SOCKET);
    }
}

struct SomaxconnCase {
    const char* name;
    const char* text;  // nullptr: no such file
    int expected;      // -1: SOMAXCONN
};

class SystemBacklog : public ::testing::TestWithParam<SomaxconnCase> {};

TEST_P(SystemBacklog, IsReadOrFallsBackToTheHeadersMaximum) {
    const auto& c = GetParam();
    kestrium::testing::TempDir folder;
    const auto file = folder.path() / "somaxconn";
    if (c.text) std::ofstream(file) << c.text;
    EXPECT_EQ(net::system_listen_backlog(file.c_str()), c.expected < 0 ? SOMAXCONN : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Reads, SystemBacklog,
                         ::testing::Values(SomaxconnCase{"a_number", "128\n", 128},
                                           SomaxconnCase{"no_file", nullptr, -1}, SomaxconnCase{"empty", "", -1},
                                           SomaxconnCase{"zero", "0\n", -1}, SomaxconnCase{"negative", "-1\n", -1},
                                           SomaxconnCase{"words", "lots\n", -1},
                                           SomaxconnCase{"past_int", "99999999999\n", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingCase {
    const char* name;
    const char* variable;
    const char* value;
    const char* message;  // nullptr: accepted
};

class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, BadValuesAreRefusedWithAClearError) {
    const auto& c = GetParam();
    Variable set(c.variable, c.value);
    const auto config = config_from_environment();
    if (!c.message) {
        EXPECT_TRUE(config) << config.error();
        return;
    }
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(c.message), std::string::npos) << config.error();
}

const std::string backlog_range = "KESTRIUM_ACCOUNT_LISTEN_BACKLOG must be a whole number from 1 to ";
const std::string slots_range = "KESTRIUM_ACCOUNT_HASHING_SLOTS must be a whole number from 1 to 256.";

INSTANTIATE_TEST_SUITE_P(
    Values, Settings,
    ::testing::Values(
        SettingCase{"backlog_zero", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "0", backlog_range.c_str()},
        SettingCase{"backlog_negative", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "-5", backlog_range.c_str()},
        SettingCase{"backlog_a_billion", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "1000000000", backlog_range.c_str()},
        SettingCase{"backlog_past_long", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "99999999999999999999999",
                    backlog_range.c_str()},
        SettingCase{"backlog_words", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "lots", backlog_range.c_str()},
        SettingCase{"backlog_trailing", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "64k", backlog_range.c_str()},
        SettingCase{"backlog_spaces", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", " 64", backlog_range.c_str()},
        SettingCase{"backlog_fine", "KESTRIUM_ACCOUNT_LISTEN_BACKLOG", "128", nullptr},
        SettingCase{"slots_zero", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "0", slots_range.c_str()},
        SettingCase{"slots_a_billion", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "1000000000", slots_range.c_str()},
        SettingCase{"slots_words", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "all", slots_range.c_str()},
        SettingCase{"slots_past_the_most", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "257", slots_range.c_str()},
        SettingCase{"slots_leading_space", "KESTRIUM_ACCOUNT_HASHING_SLOTS", " 4", slots_range.c_str()},
        SettingCase{"slots_plus_sign", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "+4", slots_range.c_str()},
        SettingCase{"slots_trailing", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "4x", slots_range.c_str()},
        SettingCase{"slots_trailing_space", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "4 ", slots_range.c_str()},
        SettingCase{"slots_the_most", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "256", nullptr},
        SettingCase{"slots_one", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "1", nullptr},
        SettingCase{"slots_fine", "KESTRIUM_ACCOUNT_HASHING_SLOTS", "3", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, TheBacklogAboveTheSystemMaximumIsRefused) {
    const std::string above = std::to_string(net::system_listen_backlog() + 1);
    Variable set("KESTRIUM_ACCOUNT_LISTEN_BACKLOG", above.c_str());
    const auto config = config_from_environment();
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), backlog_range + std::to_string(net::system_listen_backlog()) +
                                  " (the system's maximum, net.core.somaxconn); leave it unset for the maximum.");
}

TEST(Settings, UnsetTheBacklogIsTheSystemMaximum) {
    Variable set("KESTRIUM_ACCOUNT_LISTEN_BACKLOG", nullptr);
    const auto config = config_from_environment();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->listen_backlog, net::system_listen_backlog());
}

// The CPUs this process may run on, in order.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs `work` on a thread held to the first `count` allowed CPUs: affinity is
// per thread, so the rest of the tests keep theirs.
template <class Work>
void on_cpus(std::size_t count, Work work) {
    const auto cpus = allowed_cpus();
    ASSERT_GE(cpus.size(), count);
    std::thread held([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
        work();
    });
    held.join();
}

// A control-group tree as /proc and /sys show it, written under a folder.
struct QuotaCase {
    const char* name;
    const char* groups;                                      // /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;  // under sys/fs/cgroup
    std::optional<int> cores;
};

class CpuQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuota, CutsTheCoresToTheQuota) {
    const auto& c = GetParam();
    kestrium::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "proc/self");
    std::ofstream(root.path() / "proc/self/cgroup") << c.groups;
    for (const auto& [file, text] : c.files) {
        const auto path = root.path() / "sys/fs/cgroup" / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    EXPECT_EQ(cgroup_cpu_limit(root.path()), c.cores);
}

INSTANTIATE_TEST_SUITE_P(
    Quotas, CpuQuota,
    ::testing::Values(
        QuotaCase{"v2_two_cpus", "0::/kestrium\n", {{"kestrium/cpu.max", "200000 100000\n"}}, 2},
        QuotaCase{"v2_no_quota", "0::/kestrium\n", {{"kestrium/cpu.max", "max 100000\n"}}, std::nullopt},
        QuotaCase{"v2_half_a_cpu_is_one", "0::/kestrium\n", {{"kestrium/cpu.max", "50000 100000\n"}}, 1},
        QuotaCase{"v2_one_and_a_half_is_two", "0::/kestrium\n", {{"kestrium/cpu.max", "150000 100000\n"}}, 2},
        QuotaCase{"v2_the_group_above_is_tighter",
                  "0::/slice/kestrium\n",
                  {{"slice/cpu.max", "100000 100000\n"}, {"slice/kestrium/cpu.max", "max 100000\n"}},
                  1},
        QuotaCase{"v2_inside_a_container", "0::/\n", {{"cpu.max", "400000 100000\n"}}, 4},
        QuotaCase{"v2_unreadable", "0::/kestrium\n", {{"kestrium/cpu.max", "lots\n"}}, std::nullopt},
        QuotaCase{"v2_no_files", "0::/kestrium\n", {}, std::nullopt},
        QuotaCase{"v1_three_cpus",
                  "4:cpu,cpuacct:/kestrium\n",
                  {{"cpu,cpuacct/kestrium/cpu.cfs_quota_us", "300000\n"},
                   {"cpu,cpuacct/kestrium/cpu.cfs_period_us", "100000\n"}},
                  3},
        QuotaCase{"v1_no_quota",
                  "1:cpu:/\n",
                  {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt},
        QuotaCase{"v1_host_path_in_a_container",
                  "4:cpu,cpuacct:/docker/0123abcd\n",
                  {{"cpu,cpuacct/cpu.cfs_quota_us", "200000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
                  2},
        QuotaCase{
            "hybrid_with_the_quota_in_v1",
            "0::/\n1:cpu:/\n",
            {{"unified/cgroup.procs", ""}, {"cpu/cpu.cfs_quota_us", "100000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
            1},
        QuotaCase{"nothing_readable", "", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HashingSlots, FollowTheCoresTheServiceIsGiven) {
    Variable unset("KESTRIUM_ACCOUNT_HASHING_SLOTS", nullptr);
    const std::size_t available = allowed_cpus().size();
    for (std::size_t count : {std::size_t{1}, std::size_t{2}, available}) {
        if (count > available) continue;
        on_cpus(count, [&] {
            EXPECT_EQ(cores_available(), static_cast<int>(count));
            const auto config = config_from_environment();
            ASSERT_TRUE(config) << config.error();
            EXPECT_EQ(config->hashing_slots, static_cast<int>(count)) << count << " CPUs";
        });
    }
}

// A service in a control group with a quota of two CPUs' time, where the
// test may make one (as root, with the cpu controller mounted): the real
// files the kernel writes, not a copy.
TEST(HashingSlots, FollowACpuQuota) {
    Variable unset("KESTRIUM_ACCOUNT_HASHING_SLOTS", nullptr);
    const std::filesystem::path v1 = "/sys/fs/cgroup/cpu";
    const std::filesystem::path v2 = "/sys/fs/cgroup";
    const bool is_v1 = std::filesystem::exists(v1 / "cpu.cfs_quota_us");
    const bool is_v2 = !is_v1 && std::filesystem::exists(v2 / "cgroup.subtree_control");
    if (!is_v1 && !is_v2) GTEST_SKIP() << "no cpu control group here";
    if (allowed_cpus().size() < 3) GTEST_SKIP() << "a quota of two CPUs needs three or more";
    const std::filesystem::path group = (is_v1 ? v1 : v2) / ("kestrium-quota-test-" + std::to_string(getpid()));
    std::error_code error;
    if (!std::filesystem::create_directory(group, error))
        GTEST_SKIP() << "cannot make a control group: " << error.message();
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        out.close();
        return !out.fail();
    };
    const bool limited =
        is_v1 ? write(group / "cpu.cfs_period_us", "100000") && write(group / "cpu.cfs_quota_us", "200000")
              : write(group / "cpu.max", "200000 100000");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = limited ? fork() : -1;
    if (child == 0) {
        ::close(out[0]);
        std::string report = "not moved";
        if (write(group / "cgroup.procs", std::to_string(getpid()))) {
            const auto config = config_from_environment();
            report = std::to_string(cores_available()) + " " + (config ? std::to_string(config->hashing_slots) : "-");
        }
        [[maybe_unused]] auto written = ::write(out[1], report.data(), report.size());
        _exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[64];
    for (ssize_t n; child > 0 && (n = ::read(out[0], buffer, sizeof(buffer))) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    std::filesystem::remove(group, error);
    if (!limited) GTEST_SKIP() << "cannot set a quota";
    if (report == "not moved") GTEST_SKIP() << "cannot move a process into a control group";
    EXPECT_EQ(report, "2 2") << "cores available, then hashing slots";
}

TEST(HashingSlots, AServiceStartedOnOneCpuHashesOneAtATime) {
    Variable unset("KESTRIUM_ACCOUNT_HASHING_SLOTS", nullptr);
    const int before = hashing_slot_count();
    kestrium::testing::TempDir data;
    on_cpus(1, [&] {
        auto config = config_from_environment();
        ASSERT_TRUE(config) << config.error();
        ServiceConfig local = local_config(data.path());
        local.hashing_slots = config->hashing_slots;
        const auto service = open_service(local, make_outbox_mailer(local.data_folder / "outbox"));
        EXPECT_EQ(hashing_slot_count(), 1);
    });
    set_hashing_slots(before);
}

TEST(HashingSlots, NoMoreHashesRunAtOnceThanThereAreSlots) {
    const int before = hashing_slot_count();
    for (int slots : {1, 3}) {
        set_hashing_slots(slots);
        take_hashing_peak();
        const int hashes = slots * 2 + 2;
        std::latch start(hashes);
        std::vector<std::thread> threads;
        for (int i = 0; i < hashes; ++i) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                EXPECT_TRUE(hash_password("a long password"));
            });
        }
        for (auto& thread : threads) thread.join();
        const int peak = take_hashing_peak();
        EXPECT_LE(peak, slots);
        EXPECT_GE(peak, 1);
    }
    set_hashing_slots(before);
}

}  // namespace
}  // namespace kestrium::account::testing
