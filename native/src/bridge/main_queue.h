#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace kestrium {

// Work handed from worker threads to the main (UI) thread, run there in the
// order it was posted: replies and channel messages must reach the page in
// the order the host produced them.
class MainQueue {
public:
    using Work = std::function<void()>;

    // Called after each post with the queue non-empty, from the posting
    // thread; the window shell sets it to schedule drain() on the UI thread.
    void set_waker(std::function<void()> waker);

    void post(Work work);  // any thread

    // Runs everything posted so far, in order (main thread only). Returns how
    // many items ran.
    int drain();

private:
    std::mutex mutex_;
    std::deque<Work> items_;
    std::function<void()> waker_;
};

}  // namespace kestrium
