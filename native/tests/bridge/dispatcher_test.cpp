/*
 * Tests the dispatcher that turns a command name and JSON arguments into a call of a plain
 * function, with the reply given to a callback. The fixture registers small commands in the sync,
 * task and blocking modes. Task and blocking replies, like channel messages, pass through the main
 * queue, so a test has to run that queue with run_until before it can see them. The commands
 * report through a shared Counter or through globals set by the test. The tests cover argument
 * checks, threads, overlap, separate pools, message order, errors and raw JSON.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bridge/dispatcher.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

// State the commands receive from the host. It is atomic because commands run on workers as well
// as on the main thread.
struct Counter {
    std::atomic<int> runs{0};
};

// Test commands are plain functions, registered as the app registers its own.
std::thread::id g_main_thread;
// Both pointers refer to locals of the test that sets them, so they must be set before the command
// using them is dispatched.
std::latch* g_both_tasks_started = nullptr;
std::atomic<bool>* g_release_worker = nullptr;

// The run is counted before anything else, which lets a test prove that a rejected call never got
// this far.
Result<json> echo(const std::string& text, std::int64_t times, Counter& counter) {
    ++counter.runs;
    std::string out;
    for (std::int64_t i = 0; i < times; ++i) out += text;
    return json(out);
}

Result<json> where_am_i(Counter& counter) {
    ++counter.runs;
    return json(std::this_thread::get_id() == g_main_thread ? "main" : "worker");
}

Result<json> refuse(Counter& counter) {
    ++counter.runs;
    return fail("That did not work.");
}

Result<json> wait_for_the_other_task() {
    // Blocks until the latch's count is used up. With a count of two, one task alone would wait
    // here for good.
    g_both_tasks_started->arrive_and_wait();
    return json("overlapped");
}

// Keeps its worker occupied until the test sets the flag.
Result<json> hold_a_worker() {
    while (!g_release_worker->load()) std::this_thread::yield();
    return json("released");
}

Result<json> quick() { return json("done"); }

Result<json> stream_three(const Channel& on_event) {
    for (int i = 1; i <= 3; ++i) on_event.send(json{{"t", "data"}, {"n", i}});
    return json(nullptr);
}

// Null items are kept as empty optionals, so they count towards the size.
Result<json> labels(const std::vector<std::optional<std::string>>& items) { return json(items.size()); }

Result<json> throws() { throw std::runtime_error("a library threw"); }

Result<RawJson> written_text(const std::string& text) {
    if (text.empty()) return fail("Nothing to write.");
    // The text is put in without escaping, so callers must pass text that needs none.
    return RawJson{R"({"text":")" + text + R"("})"};
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken on the test's own thread, which plays the main thread; where_am_i compares against
        // it.
        g_main_thread = std::this_thread::get_id();
        host.add(std::make_unique<Counter>());
        // The sink may be called on a worker, so it only posts. The vector is then filled when the
        // main queue runs, on the same thread that reads it, and needs no lock.
        auto sink = std::make_shared<const Channel::Sink>([this](std::int64_t id, json message) {
            main_queue.post([this, id, message] { channel_messages.emplace_back(id, message); });
        });
        // Two workers for tasks and one for blocking work; the overlap and pool tests depend on
        // these numbers.
        dispatcher = std::make_unique<Dispatcher>(host, main_queue, sink, PoolSizes{2, 1});
        // The names match the function's parameters in order. The Counter is not named, as it
        // comes from the host and not from the page.
        dispatcher->add("echo", Mode::sync, echo, args("text", "times"));
        dispatcher->add("where_sync", Mode::sync, where_am_i, no_args());
        dispatcher->add("where_task", Mode::task, where_am_i, no_args());
        dispatcher->add("refuse", Mode::task, refuse, no_args());
        dispatcher->add("wait_for_the_other_task", Mode::task, wait_for_the_other_task, no_args());
        dispatcher->add("hold_a_worker", Mode::task, hold_a_worker, no_args());
        dispatcher->add("quick_blocking", Mode::blocking, quick, no_args());
        dispatcher->add("stream_three", Mode::task, stream_three, args("onEvent"));
        dispatcher->add("labels", Mode::sync, labels, args("items"));
        dispatcher->add("throws", Mode::task, throws, no_args());
        dispatcher->add("written_text", Mode::task, written_text, args("text"));
    }

    // The dispatcher is shut down while the host state and the queue its commands use still exist.
    void TearDown() override {
        dispatcher->shutdown();
        main_queue.set_waker(nullptr);
    }

    // Dispatches and returns the reply if it came at once, as a sync reply
    // must.
    std::optional<Result<json>> dispatch_now(std::string_view name, const json& arguments) {
        std::optional<Result<json>> reply;
        // The callback writes to a local by reference, so this helper is for sync commands and
        // rejected calls. A later reply would arrive after the local is gone.
        dispatcher->dispatch(name, arguments, [&](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
        return reply;
    }

    Result<json> call(std::string_view name, const json& arguments) {
        // Shared with the callback, so a reply that comes after the wait has given up still has
        // somewhere to go.
        auto reply = std::make_shared<std::optional<Result<json>>>();
        dispatcher->dispatch(name, arguments, [reply](Result<Answer> outcome) { *reply = testing::as_tree(outcome); });
        EXPECT_TRUE(main_thread.run_until([&] { return reply->has_value(); })) << name;
        // Without a reply, a failure is returned so the test can go on and report it.
        return reply->has_value() ? std::move(**reply) : Result<json>(fail("no reply"));
    }

    int runs() { return host.get<Counter>().runs; }

    StateRegistry host;
    MainQueue main_queue;
    testing::TestMainThread main_thread{main_queue};
    std::vector<std::pair<std::int64_t, json>> channel_messages;
    // Declared last, so it is destroyed first, before the queue and the state it was given.
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(DispatcherTest, RejectsBadCallsBeforeTheCommandRuns) {
    const struct {
        const char* name;
        const char* command;
        json arguments;
        std::vector<std::string> error_names;  // words the rejection must contain
    } cases[] = {
        {"unknown command", "ecoh", json::object(), {"ecoh"}},
        {"name is matched exactly", "Echo", {{"text", "a"}, {"times", 1}}, {"Echo"}},
        {"missing argument", "echo", {{"text", "a"}}, {"echo", "times"}},
        {"argument names are exact", "echo", {{"text", "a"}, {"Times", 1}}, {"echo", "times"}},
        {"string expected", "echo", {{"text", 5}, {"times", 1}}, {"echo", "text", "string"}},
        {"integer expected", "echo", {{"text", "a"}, {"times", "1"}}, {"echo", "times", "integer"}},
        {"fraction is not an integer", "echo", {{"text", "a"}, {"times", 1.5}}, {"echo", "times"}},
        {"null is not a string", "echo", {{"text", nullptr}, {"times", 1}}, {"echo", "text"}},
        {"arguments not an object", "echo", json::array({"a", 1}), {"echo"}},
        {"array expected", "labels", {{"items", "a"}}, {"labels", "items", "array"}},
        {"array item mistyped", "labels", {{"items", json::array({"a", 3})}}, {"labels", "items", "string or null"}},
        {"channel expected", "stream_three", {{"onEvent", "not a channel"}}, {"stream_three", "onEvent", "channel"}},
    };
    for (const auto& c : cases) {
        const auto reply = dispatch_now(c.command, c.arguments);
        // This holds even for stream_three, which is registered as a task: its arguments are
        // checked before the work is handed to a worker.
        ASSERT_TRUE(reply.has_value()) << c.name << ": a rejection answers at once";
        ASSERT_FALSE(reply->ok()) << c.name;
        for (const auto& word : c.error_names)
            EXPECT_NE(reply->error().find(word), std::string::npos) << c.name << ": " << reply->error();
    }
    // Of the commands named in the table, echo is the one that counts its runs, so zero shows that
    // it never started.
    EXPECT_EQ(runs(), 0);
}

TEST_F(DispatcherTest, DecodesArgumentsByNameAndType) {
    // The order of the arguments does not matter, and an unknown one is ignored.
    EXPECT_EQ(dispatch_now("echo", {{"times", 3}, {"text", "ab"}, {"extra", true}})->value(), "ababab");
    // JavaScript numbers arrive as doubles; whole ones are integers.
    EXPECT_EQ(dispatch_now("echo", {{"text", "x"}, {"times", 2.0}})->value(), "xx");
    EXPECT_EQ(dispatch_now("labels", {{"items", json::array({"a", nullptr, "c"})}})->value(), 3);
    // Two echo calls; labels does not touch the counter.
    EXPECT_EQ(runs(), 2);
}

TEST_F(DispatcherTest, SyncRunsInlineAndTasksOnWorkersReplyingOnMain) {
    EXPECT_EQ(dispatch_now("where_sync", json::object())->value(), "main");

    std::optional<Result<json>> task_reply;
    std::thread::id reply_thread;
    dispatcher->dispatch("where_task", json::object(), [&](Result<Answer> outcome) {
        task_reply = testing::as_tree(outcome);
        reply_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(main_thread.run_until([&] { return task_reply.has_value(); }));
    EXPECT_EQ(task_reply->value(), "worker");
    // The work ran on a worker, yet the callback came back on the main thread.
    EXPECT_EQ(reply_thread, g_main_thread);
}

TEST_F(DispatcherTest, TwoLongTasksOverlapWhileSyncCommandsStillAnswer) {
    std::latch both_started(2);
    g_both_tasks_started = &both_started;
    // A plain int is enough, because the replies arrive on the main thread.
    int finished = 0;
    // Each task waits until the other has started, so both finish only if
    // they run at the same time.
    for (int i = 0; i < 2; ++i) {
        dispatcher->dispatch("wait_for_the_other_task", json::object(), [&](Result<Answer> outcome) {
            // The first value() opens the Result, the second takes the JSON out of the Answer.
            EXPECT_EQ(outcome.value().value(), "overlapped");
            ++finished;
        });
    }
    // Asked before the queue is run, so neither task has been able to reply yet.
    EXPECT_EQ(dispatch_now("echo", {{"text", "still answering"}, {"times", 1}})->value(), "still answering");
    ASSERT_TRUE(main_thread.run_until([&] { return finished == 2; }));
}

TEST_F(DispatcherTest, BlockingWorkHasItsOwnPool) {
    std::atomic<bool> release{false};
    g_release_worker = &release;
    std::optional<Result<json>> held_a, held_b, blocking;
    // Both workers are busy; blocking work must still run.
    dispatcher->dispatch("hold_a_worker", json::object(), [&](Result<Answer> r) { held_a = testing::as_tree(r); });
    dispatcher->dispatch("hold_a_worker", json::object(), [&](Result<Answer> r) { held_b = testing::as_tree(r); });
    // With both task workers held, this can finish only if it does not wait for one of them.
    dispatcher->dispatch("quick_blocking", json::object(), [&](Result<Answer> r) { blocking = testing::as_tree(r); });
    ASSERT_TRUE(main_thread.run_until([&] { return blocking.has_value(); }));
    EXPECT_EQ(blocking->value(), "done");
    // Shows that the two tasks were still held when the blocking reply came.
    EXPECT_FALSE(held_a || held_b);
    release = true;
    ASSERT_TRUE(main_thread.run_until([&] { return held_a && held_b; }));
}

TEST_F(DispatcherTest, ChannelMessagesArriveInOrderBeforeTheReply) {
    std::size_t messages_at_reply = 0;
    bool replied = false;
    // A channel travels as an object with its number under "__channel__"; the same 41 must come
    // back with each message.
    dispatcher->dispatch("stream_three", {{"onEvent", {{"__channel__", 41}}}}, [&](Result<Answer> outcome) {
        EXPECT_TRUE(outcome.ok());
        // Noted inside the reply, since a count of three taken afterwards would not show that the
        // messages came first.
        messages_at_reply = channel_messages.size();
        replied = true;
    });
    ASSERT_TRUE(main_thread.run_until([&] { return replied; }));
    ASSERT_EQ(channel_messages.size(), 3u);
    EXPECT_EQ(messages_at_reply, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(channel_messages[i].first, 41);
        EXPECT_EQ(channel_messages[i].second["n"], i + 1);
    }
}

TEST_F(DispatcherTest, FailuresAndThrownErrorsBecomeMessages) {
    EXPECT_EQ(call("refuse", json::object()).error(), "That did not work.");
    const auto thrown = call("throws", json::object());
    ASSERT_FALSE(thrown.ok());
    // The exception's own text is replaced by a general message, unlike the text of a failure the
    // command returns, which passes through unchanged.
    EXPECT_EQ(thrown.error(), "Something went wrong. Please try again.");
    EXPECT_EQ(call("where_task", json::object()).value(), "worker");  // the pool survived
}

// A command that writes its own JSON text: the reply carries that text as it
// stands, or the command's failure.
TEST_F(DispatcherTest, RawJsonAnswersArriveAsWritten) {
    // Kept as an Answer, because the JSON tree the helpers return could not show whether the reply
    // was raw.
    std::optional<Result<Answer>> reply;
    dispatcher->dispatch("written_text", {{"text", "a"}}, [&](Result<Answer> outcome) { reply = std::move(outcome); });
    ASSERT_TRUE(main_thread.run_until([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok());
    ASSERT_TRUE(reply->value().is_raw());
    EXPECT_EQ(reply->value().raw(), R"({"text":"a"})");
    EXPECT_EQ(call("written_text", {{"text", ""}}).error(), "Nothing to write.");
}

#ifndef NDEBUG
TEST(StateRegistryDeathTest, RegisteringAStateTypeTwiceAborts) {
    // The block runs in a child process, so the abort does not end the test run. The text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            StateRegistry host;
            host.add(std::make_unique<Counter>());
            host.add(std::make_unique<Counter>());
        },
        "registered twice");
}
#endif

}  // namespace
}  // namespace kestrium
