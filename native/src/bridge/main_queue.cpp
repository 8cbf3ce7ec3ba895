/*
 * Hands work between threads through one locked queue, with both the work and the waker called
 * outside the lock so that either may post again.
 */
#include "bridge/main_queue.h"

#include <utility>

namespace kestrium {

void MainQueue::set_waker(std::function<void()> waker) {
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
        pending = !items_.empty();
    }
    if (pending && waker_) waker_();
}

void MainQueue::post(Work work) {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        waker = waker_;
    }
    if (waker) waker();
}

int MainQueue::drain() {
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex_);
        // Work posted while this batch runs lands in the emptied queue and waits for the next
        // drain.
        batch.swap(items_);
    }
    for (auto& work : batch) work();
    return static_cast<int>(batch.size());
}

}  // namespace kestrium
