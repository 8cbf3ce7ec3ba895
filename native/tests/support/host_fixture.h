#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/main_queue.h"
#include "bridge/state_registry.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/text_recognizer.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace kestrium::testing {

// The test thread plays the UI thread: it drains the main queue whenever a
// worker posts to it.
class TestMainThread {
public:
    explicit TestMainThread(MainQueue& queue);
    // Drains until done() holds; false if it did not within a generous bound
    // (a hung command, never a performance check).
    template <class Done>
    bool run_until(Done done);

private:
    MainQueue& queue_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t posts_ = 0;
};

// A reply as a json tree, raw JSON text parsed.
Result<json> as_tree(const Result<Answer>& outcome);

// The host as the app builds it: the state objects and the real command
// table, without a window. Dialogs and the opener are scripted; files live
// in a fresh temporary folder; the credential store is the real Secret
// Service of the session bus the tests run in.
class HostFixture {
public:
    // The real recogniser unless a test brings its own.
    explicit HostFixture(std::unique_ptr<platform::TextRecognizer> recognizer = nullptr, std::size_t pages_at_once = 2);
    ~HostFixture();

    TempDir temp;
    ScriptedDialogs* dialogs = nullptr;
    RecordingOpener* opener = nullptr;

    // Calls a command as the page would and waits for its reply.
    Result<json> call(std::string_view command, const json& arguments);

    StateRegistry host;
    MainQueue main_queue;
    TestMainThread main_thread{main_queue};
    std::vector<std::pair<std::int64_t, json>> channel_messages;  // filled on the main thread
    std::unique_ptr<Dispatcher> dispatcher;
};

// Tests of the credential store need the session bus with a keyring that
// scripts/with-keyring provides. Without one they skip, unless the test
// command asked for the keyring.
#define KESTRIUM_REQUIRE_KEYRING_OR_SKIP()                                                          \
    do {                                                                                            \
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {                                             \
            if (std::getenv("KESTRIUM_REQUIRE_KEYRING")) FAIL() << "no session bus with a keyring"; \
            GTEST_SKIP() << "no session bus: run through scripts/with-keyring";                     \
        }                                                                                           \
    } while (false)

template <class Done>
bool TestMainThread::run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        // Read the post count before draining: a post that lands while we
        // drain then wakes the wait below instead of being missed.
        std::uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = posts_;
        }
        queue_.drain();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!woken_.wait_until(lock, deadline, [&] { return posts_ != seen; })) return false;
    }
}

}  // namespace kestrium::testing
