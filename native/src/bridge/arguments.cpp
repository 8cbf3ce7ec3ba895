/*
 * Turns one JSON value into a typed argument, strictly by JSON type, so the string "1" is not
 * taken as a number. A mismatch returns false and leaves out as it was; the caller words the
 * error. The channel overload leans on the integer one for its id.
 */
#include "bridge/arguments.h"

namespace kestrium {

// The key a page-side channel object carries; see the injected bridge script.
constexpr const char* kChannelKey = "__channel__";

bool decode_arg(const json& value, std::string& out, const DecodeContext&) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
}

bool decode_arg(const json& value, bool& out, const DecodeContext&) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool decode_arg(const json& value, double& out, const DecodeContext&) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

bool decode_arg(const json& value, std::int64_t& out, const DecodeContext&) {
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    // JavaScript has only doubles; accept those that hold an exact integer.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The range test has to come before the cast, since converting a double that int64 cannot
        // hold is undefined. 3.0 passes; 3.5 truncates to 3, no longer compares equal and is
        // refused.
        if (number >= -9007199254740991.0 && number <= 9007199254740991.0 &&
            number == static_cast<double>(static_cast<std::int64_t>(number))) {
            out = static_cast<std::int64_t>(number);
            return true;
        }
    }
    return false;
}

bool decode_arg(const json& value, json& out, const DecodeContext&) {
    out = value;
    return true;
}

bool decode_arg(const json& value, Channel& out, const DecodeContext& context) {
    if (!value.is_object()) return false;
    auto it = value.find(kChannelKey);
    if (it == value.end()) return false;
    std::int64_t id = 0;
    if (!decode_arg(*it, id, context)) return false;
    // {"__channel__": 7} becomes channel 7, sharing the sink held by the context.
    out = Channel(id, context.channel_sink);
    return true;
}

}  // namespace kestrium
