// The shared PostgreSQL server stopped (SIGSTOP) as a hung database: the
// kernel still accepts connections and keeps them open, but nothing answers.
// Run alone (RUN_SERIAL): every other test on the server would hang with it.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "service_fixture.h"

namespace kestrium::account::testing {
namespace {

// The server's processes: the postmaster named in postmaster.pid and its
// children (one backend per connection, and its helpers).
std::vector<pid_t> server_processes() {
    const char* data = std::getenv("KESTRIUM_TEST_POSTGRES_DATA");
    std::vector<pid_t> processes;
    if (!data) return processes;
    pid_t postmaster = 0;
    std::ifstream(std::filesystem::path(data) / "postmaster.pid") >> postmaster;
    if (postmaster <= 0) return processes;
    processes.push_back(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto name_end = text.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(text.substr(name_end + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == postmaster) processes.push_back(std::stoi(entry.path().filename().string()));
    }
    return processes;
}

// Stops the server for as long as it lives.
class StoppedServer {
public:
    StoppedServer() : processes_(server_processes()) {
        for (const pid_t process : processes_) ::kill(process, SIGSTOP);
    }
    ~StoppedServer() { resume(); }
    void resume() {
        for (const pid_t process : processes_) ::kill(process, SIGCONT);
        processes_.clear();
    }
    bool stopped_any() const { return !processes_.empty(); }

private:
    std::vector<pid_t> processes_;
};

class HungStore : public ServiceFixture {
protected:
    Engine engine() const override { return Engine::postgresql; }
    void configure(ServiceConfig& config) override {
        config.database_connections = 2;
        config.database_timeout_seconds = 2;
    }
};

TEST_F(HungStore, AnswersServiceUnavailableAndAnUnhealthyHealthCheckThenRecovers) {
    if (!std::getenv("KESTRIUM_TEST_POSTGRES_DATA")) GTEST_SKIP() << "run under scripts/with-postgres";
    signed_up("hung@example.com");
    ASSERT_EQ(client().Get("/health")->status, 200);
    const json failure = {{"error", "The service had a problem. Please try again."},
                          {"msg", "The service had a problem. Please try again."}};
    StoppedServer stopped;
    ASSERT_TRUE(stopped.stopped_any());
    // More sign-ins than connections: two wait on the server, the rest on
    // the pool. Every one is answered (the client would give up after 30 s).
    constexpr int kSignIns = 5;
    std::vector<Reply> replies(kSignIns);
    std::vector<std::thread> threads;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kSignIns; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client own("127.0.0.1", port());
            own.set_default_headers({{"apikey", publishable_key}});
            own.set_read_timeout(30);
            replies[static_cast<std::size_t>(i)] =
                send_to(own, "POST", "/auth/v1/token?grant_type=password",
                        {{"email", "hung@example.com"}, {"password", "a long password"}});
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, failure);
    }
    const auto health = client().Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(json::parse(health->body)["ok"], false);
    const auto live = client().Get("/health/live");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 200) << "the process itself still answers";
    std::printf("five sign-ins and a health check on a stopped server answered in %.1f s (time-out 2 s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    stopped.resume();
    EXPECT_EQ(sign_in("hung@example.com").status, 200) << "new connections replace the dropped ones";
    EXPECT_EQ(client().Get("/health")->status, 200);
}

}  // namespace
}  // namespace kestrium::account::testing
