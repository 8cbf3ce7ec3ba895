#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace kestrium::account {

// Counts failures per key over a sliding window: once `limit` failures fall
// inside the window, the key is refused until the oldest leaves it.
class AttemptLimiter {
public:
    using Clock = std::chrono::steady_clock;

    AttemptLimiter(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

    bool allowed(const std::string& key) {
        std::lock_guard lock(mutex_);
        return prune(key, Clock::now()) < limit_;
    }
    void record_failure(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        prune(key, now);
        failures_[key].push_back(now);
    }
    void forget(const std::string& key) {
        std::lock_guard lock(mutex_);
        failures_.erase(key);
    }

private:
    std::size_t prune(const std::string& key, Clock::time_point now) {
        auto found = failures_.find(key);
        if (found == failures_.end()) return 0;
        auto& times = found->second;
        while (!times.empty() && now - times.front() >= window_) times.pop_front();
        if (times.empty()) {
            failures_.erase(found);
            return 0;
        }
        return times.size();
    }

    std::size_t limit_;
    Clock::duration window_;
    std::mutex mutex_;
    std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace kestrium::account
