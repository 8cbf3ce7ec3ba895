#include "app/bridge_glue.h"

namespace kestrium {
namespace {

// Invalid UTF-8 in a result (text taken from a user's file) must not make
// the reply fail: it is replaced, never thrown.
std::string to_script_literal(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return std::nullopt;
    BridgeMessage parsed;
    parsed.id = id->get<std::int64_t>();
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) {
        parsed.problem = "the call names no command";
        return parsed;
    }
    auto arguments = message.find("args");
    parsed.call =
        BridgeCall{parsed.id, command->get<std::string>(), arguments == message.end() ? json::object() : *arguments};
    return parsed;
}

std::string reply_script(std::int64_t id, const Result<Answer>& outcome) {
    const bool ok = outcome.ok();
    std::string script = "window.__KESTRIUM__.__reply(" + std::to_string(id) + "," + (ok ? "true" : "false") + ",";
    if (ok && outcome.value().is_raw()) {
        script.reserve(script.size() + outcome.value().raw().size() + 1);
        script += outcome.value().raw();
    } else {
        script += to_script_literal(ok ? outcome.value().value() : json(outcome.error()));
    }
    script += ')';
    return script;
}

std::string channel_script(std::int64_t channel_id, const json& message) {
    return "window.__KESTRIUM__.__message(" + std::to_string(channel_id) + "," + to_script_literal(message) + ")";
}

std::string event_script(std::string_view event, const json& payload) {
    return "window.__KESTRIUM__.__event(" + to_script_literal(json(event)) + "," + to_script_literal(payload) + ")";
}

std::string bridge_script_with(const json& settings) {
    // bridge.js carries an empty object in this spot, so it runs as it is
    // in tests and in a build that has nothing to add.
    static constexpr std::string_view kSpot = "/* host settings */ {}";
    std::string script = kBridgeScript;
    const auto at = script.find(kSpot);
    if (at != std::string::npos) script.replace(at, kSpot.size(), to_script_literal(settings));
    return script;
}

}  // namespace kestrium
