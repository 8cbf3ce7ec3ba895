#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace kestrium {

// The shared state objects, one of each type, created at start-up and handed
// to the commands that declare them.
class StateRegistry {
public:
    // Registering a type twice means two owners think they hold "the" state:
    // a programming error, fatal in debug builds. Release builds keep the
    // first object so running commands never see their state swapped.
    template <class T>
    void add(std::unique_ptr<T> state) {
        auto [it, inserted] = states_.try_emplace(typeid(T), std::shared_ptr<void>(std::move(state)));
        if (!inserted) programming_error("a state object type was registered twice");
    }

    // Null when T was never registered.
    template <class T>
    T* find() const {
        auto it = states_.find(typeid(T));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <class T>
    T& get() const {
        T* state = find<T>();
        if (!state) {
            programming_error("a command needs a state object that was never registered");
            std::abort();
        }
        return *state;
    }

private:
    static void programming_error(const char* what) {
        std::fprintf(stderr, "kestrium: %s\n", what);
#ifndef NDEBUG
        std::abort();
#endif
    }

    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kestrium
