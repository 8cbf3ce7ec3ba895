/*
 * Routes a call by name: its arguments are decoded on the calling thread, then the command runs
 * there or on one of two thread pools. Results from a pool travel back through the main queue, so
 * their replies run on the thread that drains it. Pool tasks use this object, so the pools are
 * joined before it goes away.
 */
#include "bridge/dispatcher.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace kestrium {

struct Dispatcher::Pools {
    explicit Pools(PoolSizes sizes) : workers(sizes.workers), blocking(sizes.blocking) {}
    asio::thread_pool workers;
    asio::thread_pool blocking;
};

Dispatcher::Dispatcher(const StateRegistry& states, MainQueue& main_queue,
                       std::shared_ptr<const Channel::Sink> channel_sink, PoolSizes pools)
    : states_(states),
      main_queue_(main_queue),
      decode_context_{std::move(channel_sink)},
      pools_(std::make_unique<Pools>(pools)) {}

Dispatcher::~Dispatcher() { shutdown(); }

// Joining waits for the tasks already posted, including those not yet started. Resetting the
// pointer makes a second call, such as the destructor's, do nothing, and is what dispatch checks
// before it posts.
void Dispatcher::shutdown() {
    if (!pools_) return;
    pools_->workers.join();
    pools_->blocking.join();
    pools_.reset();
}

Failure Dispatcher::missing_argument(std::string_view command, std::string_view arg) {
    return fail("command " + std::string(command) + " is missing its argument " + std::string(arg));
}

Failure Dispatcher::mistyped_argument(std::string_view command, std::string_view arg, const std::string& expected) {
    return fail("command " + std::string(command) + ": argument " + std::string(arg) + " must be " + expected);
}

// Commands answer with values, but a failed allocation or a library that
// throws must still give the page an answer instead of ending the process.
Result<Answer> Dispatcher::run_command(const Run& run) {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrium: a command failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "kestrium: a command failed\n");
    }
    return fail("Something went wrong. Please try again.");
}

void Dispatcher::register_command(std::string name, Mode mode, Prepare prepare) {
    auto [it, inserted] = commands_.try_emplace(std::move(name), Command{mode, std::move(prepare)});
    // try_emplace leaves an existing entry alone; a duplicate name ends the process in release
    // builds too.
    if (!inserted) {
        std::fprintf(stderr, "kestrium: command %s registered twice\n", it->first.c_str());
        std::abort();
    }
}

void Dispatcher::dispatch(std::string_view name, const json& arguments, Reply reply) {
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        reply(fail("unknown command " + std::string(name)));
        return;
    }
    if (!arguments.is_object()) {
        reply(fail("command " + std::string(name) + " takes its arguments as one JSON object"));
        return;
    }
    // Decoding finishes before any hand-over to a pool, so the task holds its own decoded values
    // and never touches arguments after dispatch has returned.
    auto run = it->second.prepare(arguments);
    if (!run) {
        reply(run.failure());
        return;
    }
    if (it->second.mode == Mode::sync) {
        reply(run_command(*run));
        return;
    }
    // Sync commands have already returned by here, so they still run after shutdown; only pool
    // work is refused.
    if (!pools_) {
        reply(fail("The app is closing."));
        return;
    }
    auto& pool = it->second.mode == Mode::blocking ? pools_->blocking : pools_->workers;
    asio::post(pool, [this, work = std::move(*run), reply = std::move(reply)]() mutable {
        // Through the shared pointer, copying the queued function does not copy a large answer,
        // and the non-mutable lambda can still move the result out.
        auto outcome = std::make_shared<Result<Answer>>(run_command(work));
        main_queue_.post([reply = std::move(reply), outcome] { reply(std::move(*outcome)); });
    });
}

}  // namespace kestrium
