#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/answer.h"
#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// A call the page posted through the injected bridge script.
struct BridgeCall {
    std::int64_t id = 0;
    std::string command;
    json arguments;
};

// A message the page posted: a call, or, when the message carries an id but
// is otherwise unusable, the failure to answer that id with. nullopt when
// there is nothing to answer.
struct BridgeMessage {
    std::optional<BridgeCall> call;
    std::int64_t id = 0;
    std::string problem;
};

std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// Scripts the host runs in the page to deliver a reply or a channel message.
// A raw JSON answer goes in as its text stands.
std::string reply_script(std::int64_t id, const Result<Answer>& outcome);
std::string channel_script(std::int64_t channel_id, const json& message);
// ... and to raise a host event the page listens for.
std::string event_script(std::string_view event, const json& payload);

// The page-side bridge, injected at document start.
extern const char* const kBridgeScript;

// The bridge with the installation's settings the page reads from it
// (`settings` of the bridge object): an object of strings.
std::string bridge_script_with(const json& settings);

}  // namespace kestrium
