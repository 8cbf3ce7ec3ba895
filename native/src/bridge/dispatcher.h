#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "bridge/answer.h"
#include "bridge/arguments.h"
#include "bridge/main_queue.h"
#include "bridge/state_registry.h"
#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// Where a command runs: inline on the main thread and answering at once, on
// the worker pool, or on the pool kept for work that blocks on the disk.
enum class Mode { sync, task, blocking };

// The argument names a command declares, in the order of its parameters.
template <std::size_t N>
struct ArgNames {
    std::array<std::string_view, N> names;
};

inline ArgNames<0> no_args() { return {}; }

template <class... Names>
ArgNames<sizeof...(Names)> args(Names... names) {
    return {{std::string_view(names)...}};
}

struct PoolSizes {
    std::size_t workers = 16;
    std::size_t blocking = 8;
};

// Selects commands by exact name, decodes their declared arguments, runs them
// in their mode and replies on the main thread.
class Dispatcher {
public:
    using Reply = std::function<void(Result<Answer>)>;

    Dispatcher(const StateRegistry& states, MainQueue& main_queue, std::shared_ptr<const Channel::Sink> channel_sink,
               PoolSizes pools = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registers fn under name. Its first N parameters are the declared
    // arguments, decoded from the call's JSON by name; the rest are references
    // to registered state objects. It answers with a json value, or with raw
    // JSON text (RawJson) that goes into the reply as it stands.
    template <std::size_t N, class Value, class... Params>
    void add(std::string name, Mode mode, Result<Value> (*fn)(Params...), ArgNames<N> arg_names) {
        static_assert(std::is_same_v<Value, json> || std::is_same_v<Value, RawJson>, "a command answers json");
        static_assert(N <= sizeof...(Params), "more argument names than parameters");
        auto prepare = make_prepare<N, Value, Params...>(name, fn, arg_names, std::make_index_sequence<N>{},
                                                         std::make_index_sequence<sizeof...(Params) - N>{});
        register_command(std::move(name), mode, std::move(prepare));
    }

    // Main thread. reply runs on the main thread: at once for a sync command
    // or a rejected call, later through the main queue for a task.
    void dispatch(std::string_view name, const json& arguments, Reply reply);

    // Waits for running tasks to end; replies still queued are not delivered.
    void shutdown();

private:
    using Run = std::function<Result<Answer>()>;
    using Prepare = std::function<Result<Run>(const json& arguments)>;

    template <std::size_t N, class Value, class... Params, std::size_t... ArgIndex, std::size_t... StateIndex>
    Prepare make_prepare(const std::string& name, Result<Value> (*fn)(Params...), ArgNames<N> arg_names,
                         std::index_sequence<ArgIndex...>, std::index_sequence<StateIndex...>) {
        using ParamTuple = std::tuple<Params...>;
        using Decoded = std::tuple<std::decay_t<std::tuple_element_t<ArgIndex, ParamTuple>>...>;
        auto state_ptrs = std::make_tuple(
            &states_.get<std::remove_reference_t<std::tuple_element_t<N + StateIndex, ParamTuple>>>()...);
        const DecodeContext context = decode_context_;
        return [=](const json& arguments) -> Result<Run> {
            auto decoded = std::make_shared<Decoded>();
            std::optional<Failure> failure;
            ((failure ? void()
                      : decode_one(name, arg_names.names[ArgIndex], arguments, context, std::get<ArgIndex>(*decoded),
                                   failure)),
             ...);
            if (failure) return *failure;
            return Run([=]() -> Result<Answer> {
                return to_answer(fn(std::get<ArgIndex>(*decoded)..., *std::get<StateIndex>(state_ptrs)...));
            });
        };
    }

    template <class T>
    static void decode_one(const std::string& command, std::string_view arg, const json& arguments,
                           const DecodeContext& context, T& out, std::optional<Failure>& failure) {
        auto it = arguments.find(arg);
        if (it == arguments.end()) {
            failure = missing_argument(command, arg);
        } else if (!decode_arg(*it, out, context)) {
            failure = mistyped_argument(command, arg, describe_arg(ArgType<T>{}));
        }
    }

    static Result<Answer> run_command(const Run& run);
    static Failure missing_argument(std::string_view command, std::string_view arg);
    static Failure mistyped_argument(std::string_view command, std::string_view arg, const std::string& expected);

    void register_command(std::string name, Mode mode, Prepare prepare);

    struct Command {
        Mode mode;
        Prepare prepare;
    };
    struct Pools;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    const StateRegistry& states_;
    MainQueue& main_queue_;
    DecodeContext decode_context_;
    std::unordered_map<std::string, Command, NameHash, std::equal_to<>> commands_;
    std::unique_ptr<Pools> pools_;
};

}  // namespace kestrium
