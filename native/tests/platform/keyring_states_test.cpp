// The system credential store against a gnome-keyring on a private session
// bus of its own, which the probe process takes as its session bus, in the
// states a fresh desktop or an automatic login leaves it: no login keyring at
// all, or one that is locked. The bus has no display,
// so the desktop's prompter cannot start, which is how a user cancelling the
// prompt looks to the store: the Secret Service answers the unlock or create
// request at once with nothing unlocked or made.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrium {
namespace {

namespace fs = std::filesystem;

// The daemons must not inherit this process's descriptors (the test
// runner's pipes), which g_spawn closes and system() would not.
bool shell(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      nullptr, nullptr, &status, &error);
    g_clear_error(&error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// A dbus-daemon with a throw-away home, started without DISPLAY or
// WAYLAND_DISPLAY so nothing it activates can show a window.
class PrivateBus {
public:
    explicit PrivateBus(bool with_locked_login_keyring) {
        char pattern[] = "/tmp/kestrium-bus-XXXXXX";
        home_ = ::mkdtemp(pattern);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        fs::create_directories(home_ / "data");
        const std::string environment = "env -i PATH=/usr/bin:/bin HOME=" + home_.string() +
                                        " XDG_RUNTIME_DIR=" + (home_ / "runtime").string() +
                                        " XDG_DATA_HOME=" + (home_ / "data").string();
        const std::string start = environment + " dbus-daemon --session --fork --print-address=3 --print-pid=4 3>" +
                                  (home_ / "address").string() + " 4>" + (home_ / "pid").string();
        if (!shell(start)) return;
        std::ifstream(home_ / "address") >> address_;
        std::ifstream(home_ / "pid") >> pid_;
        if (with_locked_login_keyring) {
            // Makes the login keyring unlocked with a password; the probe
            // locks it before the store sees it.
            const std::string unlock = "printf kestrium | " + environment + " DBUS_SESSION_BUS_ADDRESS=" + address_ +
                                       " gnome-keyring-daemon --unlock --components=secrets >/dev/null";
            if (!shell(unlock)) address_.clear();
        }
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    const std::string& address() const { return address_; }
    const fs::path& home() const { return home_; }

private:
    fs::path home_;
    std::string address_;
    pid_t pid_ = 0;
};

bool tools_present() {
    return std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") == 0;
}

int run_probe(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                      &status, nullptr))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Under the sanitizer, leak reports get whole stacks so that the suppression
// for libsecret's own leak can match them.
std::string probe_environment(const PrivateBus& bus) {
    return std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:fast_unwind_on_malloc=0\" ") +
           "DBUS_SESSION_BUS_ADDRESS=" + bus.address() + " KESTRIUM_PROBE_HOME=" + bus.home().string() + " ";
}

// The probe's exit status, run with the private bus as its session bus.
int probe(const PrivateBus& bus, const std::string& expected, bool lock_first) {
    return run_probe(probe_environment(bus) + KESTRIUM_KEYRING_PROBE + " '" + expected + "'" +
                     (lock_first ? " lock" : ""));
}

// With a prompter: the store asks it once, and the user answers or cancels.
int probe_with_prompter(const PrivateBus& bus, const std::string& state, const std::string& choice) {
    return run_probe(probe_environment(bus) + KESTRIUM_KEYRING_PROBE + " prompter " + state + " " + choice);
}

class KeyringStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tools_present()) {
            if (std::getenv("KESTRIUM_REQUIRE_KEYRING")) FAIL() << "dbus-daemon or gnome-keyring-daemon missing";
            GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
        }
    }
};

TEST_F(KeyringStatesTest, NoLoginKeyringIsNotSetUpAndTheServiceIsAskedToCreateOne) {
    PrivateBus bus(false);
    ASSERT_FALSE(bus.address().empty());
    EXPECT_EQ(probe(bus, "secure storage not set up", false), 0);
}

TEST_F(KeyringStatesTest, ALockedLoginKeyringIsLockedAndTheServiceIsAskedToUnlockIt) {
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address().empty());
    EXPECT_EQ(probe(bus, "secure storage locked", true), 0);
}

// The user at the desktop's prompt: gcr's mock prompter answers with a
// password or cancels. No keyring yet, then a locked one.
TEST_F(KeyringStatesTest, TheDesktopsPromptCreatesOrUnlocksTheKeyringAndACancelSaysWhichItWas) {
    const struct {
        const char* state;
        const char* choice;
    } cases[] = {
        {"create", "answered"},
        {"create", "cancelled"},
        {"unlock", "answered"},
        {"unlock", "cancelled"},
    };
    for (const auto& c : cases) {
        PrivateBus bus(false);
        ASSERT_FALSE(bus.address().empty());
        EXPECT_EQ(probe_with_prompter(bus, c.state, c.choice), 0) << c.state << " " << c.choice;
    }
}

}  // namespace
}  // namespace kestrium
