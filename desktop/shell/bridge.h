#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/capability.h"

namespace kestrane::shell {

// A page's call through the script bridge, as the shell saw it arrive: the window and the origin
// come from the engine, never from what the page says.
struct BridgeCall {
  std::string label;
  std::string origin;
  std::string command;
  nlohmann::json args;
};

struct CommandReply {
  bool ok = true;
  nlohmann::ordered_json value;  // the result, or the error value the promise rejects with

  static CommandReply resolve(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static CommandReply reject(nlohmann::ordered_json v) { return {false, std::move(v)}; }
};

// Settles the page's promise. Callable once, from any thread.
using Reply = std::function<void(CommandReply)>;

// The application's command handler: runs the named command or replies with the bridge's own
// error for a name it does not know.
using CommandHandler =
    std::function<void(const std::string& command, const nlohmann::json& args, Reply reply)>;

// The commands the application answers, by name, and the handler that runs them.
struct Commands {
  std::set<std::string> names;
  CommandHandler handler;
};

// What a page's bridge message asks for.
struct BridgeMessage {
  std::string command;
  nlohmann::json args;
};

// The bridge's message, {"command": name, "args": value}, read from the request body; nothing
// when the body is not such an object or nests deeper than any call needs.
std::optional<BridgeMessage> parse_bridge_message(std::string_view body);

// The bridge's own error texts.
std::string access_error(const BridgeCall& call);
std::string unknown_command_error(const std::string& command);
std::string argument_error(const std::string& command, const std::string& argument,
                           const std::string& reason);

// Checks the call against the capability before the handler sees it. A window or origin that
// the capability does not admit is refused whatever the command; an admitted page calling a
// name outside the commands gets the bridge's unknown-command error.
void dispatch_call(const Capability& capability, const Commands& commands, const BridgeCall& call,
                   Reply reply);

}  // namespace kestrane::shell
