#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "attempt_limiter.h"
#include "database.h"

namespace kestrium::account {

// Attempts counted in the shared database, so a limit holds across restarts
// and over every instance: N instances do not give a guesser N times the
// tries. The same sliding window as AttemptLimiter; expired rows are
// deleted as the table is used.
class SharedAttemptLimiter final : public AttemptCounter {
public:
    SharedAttemptLimiter(Database& database, std::string name, std::int64_t limit, std::chrono::milliseconds window)
        : database_(database), name_(std::move(name)), limit_(limit), window_(window) {}

    bool reserve(std::string_view key) override;
    void release(std::string_view key) override;
    void forget(std::string_view key) override;
    std::size_t keys() override;

private:
    Database& database_;
    std::string name_;
    std::int64_t limit_;
    std::chrono::milliseconds window_;
    std::atomic<unsigned> reserves_{0};
};

}  // namespace kestrium::account
