#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/support/capability.h"

namespace kestrane::shell {

// A page's call through the script bridge, as the shell saw it arrive: the window and the origin
// come from the engine, never from what the page says.
struct BridgeCall {
  std::string label;
  std::string origin;
  std::string command;
  nlohmann::json args;
};

// What a page's bridge message asks for.
struct BridgeMessage {
  std::string command;
  nlohmann::json args;
};

// The bridge's message, {"command": name, "args": value}, read from the request body; nothing
// when the body is not such an object or nests deeper than any call needs.
std::optional<BridgeMessage> parse_bridge_message(std::string_view body);

// The bridge's error text for a call the capability refuses.
std::string access_error(const BridgeCall& call);

// Checks the call against the capability before the handler sees it. A window or origin that
// the capability does not admit is refused whatever the command; an admitted page calling a
// name outside the commands gets the bridge's unknown-command error.
void dispatch_call(const Capability& capability, const Commands& commands, const BridgeCall& call,
                   Reply reply);

}  // namespace kestrane::shell
