/*
 * Reads a page's message into a command with arguments, and decides whether a call reaches the
 * command handler. A refused call is answered here through its reply; an accepted one hands the
 * reply on to the handler.
 */
#include "shell/support/bridge_dispatch.h"

#include "shell/support/json_nesting.h"

namespace kestrane::shell {
namespace {

// Arguments are flat objects; the room left is for values a command ignores.
constexpr int kMaxMessageNesting = 32;

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view body) {
  if (!json_nesting_within(body, kMaxMessageNesting))
    return std::nullopt;
  auto message = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A discarded parse result is not an object either, so this also catches syntax errors.
  if (!message.is_object())
    return std::nullopt;
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string())
    return std::nullopt;
  // The arguments stay null when the message has no "args" member.
  BridgeMessage parsed{command->get<std::string>(), nullptr};
  if (const auto args = message.find("args"); args != message.end())
    parsed.args = std::move(*args);
  return parsed;
}

std::string access_error(const BridgeCall& call) {
  return "access denied: " + call.command + " is not allowed for window '" + call.label +
         "' at origin '" + call.origin + "'";
}

void dispatch_call(const Capability& capability, const Commands& commands, const BridgeCall& call,
                   Reply reply) {
  // This test comes before the name lookup, so a window or origin that is not admitted gets the
  // same error whether or not the command exists.
  if (!capability.admits(call.label, call.origin)) {
    reply(CommandReply::reject(access_error(call)));
    return;
  }
  if (!commands.handler || !commands.names.contains(call.command)) {
    reply(CommandReply::reject(unknown_command_error(call.command)));
    return;
  }
  // The window and origin have passed already, so a refusal here is about the command alone.
  if (!capability.permits(call.label, call.origin, call.command)) {
    reply(CommandReply::reject(access_error(call)));
    return;
  }
  commands.handler(call.command, call.args, std::move(reply));
}

}  // namespace kestrane::shell
