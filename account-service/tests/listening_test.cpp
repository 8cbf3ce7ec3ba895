// The listening sockets a burst of connections queues on, and the hashing
// slots a burst of sign-ins waits for.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "account_server.h"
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
