#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.h"

namespace kestrium::account {

// Failed attempts (wrong passwords, wrong codes) counted per key. An attempt
// is taken before the slow check it guards and stays counted as a failure
// unless given back, so parallel tries cannot all pass a check that runs
// before any of them has failed.
class AttemptCounter {
public:
    virtual ~AttemptCounter() = default;
    // Takes an attempt for key; false, taking nothing, once the limit is reached.
    virtual bool reserve(std::string_view key) = 0;
    // Gives back an attempt that turned out not to be a failure.
    virtual void release(std::string_view key) = 0;
    // Clears every attempt for key after a success.
    virtual void forget(std::string_view key) = 0;
    // How many keys have attempts inside the window.
    virtual std::size_t keys() = 0;
};

// In process memory, for the embedded database that one instance owns.
// Counts attempts per key over a sliding window: once `limit` attempts fall
// inside the window, the key is refused until the oldest leaves it. Keys are
// kept as SHA-256 digests and at most `most_keys` of them at once, so what
// callers send cannot grow the table's memory without bound.
class AttemptLimiter final : public AttemptCounter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t default_most_keys = 100'000;

    AttemptLimiter(std::size_t limit, Clock::duration window, std::size_t most_keys = default_most_keys)
        : limit_(limit), window_(window), most_keys_(most_keys) {}

    bool reserve(std::string_view key) override {
        const std::string digest = sha256(key);
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (prune(digest, now) >= limit_) return false;
        if (!attempts_.count(digest)) make_room(now);
        attempts_[digest].push_back(now);
        return true;
    }
    void release(std::string_view key) override {
        const std::string digest = sha256(key);
        std::lock_guard lock(mutex_);
        const auto found = attempts_.find(digest);
        if (found == attempts_.end()) return;
        found->second.pop_back();
        if (found->second.empty()) attempts_.erase(found);
    }
    void forget(std::string_view key) override {
        const std::string digest = sha256(key);
        std::lock_guard lock(mutex_);
        attempts_.erase(digest);
    }
    std::size_t keys() override {
        std::lock_guard lock(mutex_);
        return attempts_.size();
    }

private:
    using Times = std::vector<Clock::time_point>;

    std::size_t prune(const std::string& digest, Clock::time_point now) {
        auto found = attempts_.find(digest);
        if (found == attempts_.end()) return 0;
        Times& times = found->second;
        times.erase(times.begin(),
                    std::find_if(times.begin(), times.end(), [&](Clock::time_point t) { return now - t < window_; }));
        if (times.empty()) {
            attempts_.erase(found);
            return 0;
        }
        return times.size();
    }

    // Drops expired keys and then, while still full, the key whose latest
    // attempt is oldest. Refusing new keys instead would let a flood of
    // addresses lock everyone out; this way wiping one key's count costs
    // most_keys fresh failures between two guesses at it.
    void make_room(Clock::time_point now) {
        if (attempts_.size() < most_keys_) return;
        std::erase_if(attempts_, [&](const auto& entry) { return now - entry.second.back() >= window_; });
        while (attempts_.size() >= most_keys_ && !attempts_.empty()) {
            attempts_.erase(std::min_element(attempts_.begin(), attempts_.end(), [](const auto& a, const auto& b) {
                return a.second.back() < b.second.back();
            }));
        }
    }

    std::size_t limit_;
    Clock::duration window_;
    std::size_t most_keys_;
    std::mutex mutex_;
    std::map<std::string, Times> attempts_;
};

}  // namespace kestrium::account
