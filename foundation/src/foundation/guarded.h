#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrium {

// A value behind a mutex that remembers when a holder failed while holding
// it. Such a value may be half-updated, so later holders are refused instead
// of trusting it: each command then answers with its own quiet fallback
// rather than ending the process.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs fn(T&) under the lock and returns what it returns (std::monostate
    // for void), or nullopt when the value is poisoned. An exception leaving
    // fn poisons the value and propagates.
    template <class Fn>
    auto with(Fn&& fn) {
        using Returned = std::invoke_result_t<Fn&, T&>;
        using Out = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;
        std::optional<Out> out;
        std::lock_guard lock(mutex_);
        if (poisoned_) return out;
        PoisonOnUnwind guard{poisoned_, std::uncaught_exceptions()};
        if constexpr (std::is_void_v<Returned>) {
            fn(value_);
            out.emplace();
        } else {
            out.emplace(fn(value_));
        }
        return out;
    }

    bool poisoned() {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    struct PoisonOnUnwind {
        bool& poisoned;
        int exceptions_before;
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > exceptions_before) poisoned = true;
        }
    };

    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace kestrium
