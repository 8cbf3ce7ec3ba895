#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel.h"
#include "foundation/json.h"

namespace kestrium {

// What decoding an argument may need beyond its JSON value.
struct DecodeContext {
    std::shared_ptr<const Channel::Sink> channel_sink;
};

// One decode_arg overload and one describe_arg overload per argument type a
// command may declare. A record type adds its own pair next to the record;
// the dispatcher finds them by argument-dependent lookup.
template <class T>
struct ArgType {};

bool decode_arg(const json& value, std::string& out, const DecodeContext&);
bool decode_arg(const json& value, bool& out, const DecodeContext&);
bool decode_arg(const json& value, double& out, const DecodeContext&);
bool decode_arg(const json& value, std::int64_t& out, const DecodeContext&);
bool decode_arg(const json& value, json& out, const DecodeContext&);
bool decode_arg(const json& value, Channel& out, const DecodeContext&);

inline std::string describe_arg(ArgType<std::string>) { return "a string"; }
inline std::string describe_arg(ArgType<bool>) { return "a boolean"; }
inline std::string describe_arg(ArgType<double>) { return "a number"; }
inline std::string describe_arg(ArgType<std::int64_t>) { return "an integer"; }
inline std::string describe_arg(ArgType<json>) { return "a JSON value"; }
inline std::string describe_arg(ArgType<Channel>) { return "a channel"; }

template <class T>
bool decode_arg(const json& value, std::optional<T>& out, const DecodeContext& context) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    T inner{};
    if (!decode_arg(value, inner, context)) return false;
    out = std::move(inner);
    return true;
}

template <class T>
std::string describe_arg(ArgType<std::optional<T>>) {
    return describe_arg(ArgType<T>{}) + " or null";
}

template <class T>
bool decode_arg(const json& value, std::vector<T>& out, const DecodeContext& context) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        T decoded{};
        if (!decode_arg(item, decoded, context)) return false;
        out.push_back(std::move(decoded));
    }
    return true;
}

template <class T>
std::string describe_arg(ArgType<std::vector<T>>) {
    return "an array whose items are each " + describe_arg(ArgType<T>{});
}

}  // namespace kestrium
