#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrium {

// The one user-facing message a failed operation carries. Commands hand it to
// the web client word for word, so it is written for the user, not for us.
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// A value or an error: a Failure in the host, whatever an answer's refusal
// needs elsewhere (the account service's HttpError). Errors flow up as
// values; nothing is thrown across a command boundary.
template <class T, class E = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // A Failure's message; any other error as it is.
    decltype(auto) error() const {
        if constexpr (std::is_same_v<E, Failure>) {
            return (std::get<1>(state_).message);
        } else {
            return (std::get<1>(state_));
        }
    }
    E failure() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

}  // namespace kestrium
