/*
 * Translates between the bridge's JSON text and its C++ values: parse_web_message checks a page's
 * message field by field and yields nothing at the first mismatch, and reply_message writes the
 * answer.
 */
#include "shell/win32/webview2/web_message.h"

#include <nlohmann/json.hpp>

#include "shell/support/json_nesting.h"

namespace kestrane::shell::win32::webview2 {
namespace {

// Arguments are flat objects; the room left is for values a command ignores.
constexpr int kMaxMessageNesting = 32;
// Ids stay exact in a page's numbers.
constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;

}  // namespace

std::optional<WebMessage> parse_web_message(std::string_view json) {
  // Checked on the raw text, so no value is built from a message nested deeper than the limit.
  if (!json_nesting_within(json, kMaxMessageNesting))
    return std::nullopt;
  auto message = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object())
    return std::nullopt;
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string())
    return std::nullopt;
  if (*kind == "drag")
    return WebMessage{.kind = WebMessage::Kind::drag, .id = 0, .call = {}};
  if (*kind != "invoke")
    return std::nullopt;
  const auto id = message.find("id");
  const auto command = message.find("command");
  // Negative and fractional ids fail the unsigned test; the largest id accepted is
  // 9007199254740991.
  if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > kMaxId ||
      command == message.end() || !command->is_string()) {
    return std::nullopt;
  }
  WebMessage parsed{.kind = WebMessage::Kind::invoke,
                    .id = id->get<std::uint64_t>(),
                    .call = {command->get<std::string>(), nullptr}};
  // The arguments are optional and may be any JSON value; without them args stays null.
  if (const auto args = message.find("args"); args != message.end())
    parsed.call.args = std::move(*args);
  return parsed;
}

std::string reply_message(std::uint64_t id, const CommandReply& reply) {
  // The ordered type keeps the fields in the order they are set: id, ok, then value or error.
  nlohmann::ordered_json message;
  message["id"] = id;
  message["ok"] = reply.ok;
  message[reply.ok ? "value" : "error"] = reply.value;
  return message.dump();
}

}  // namespace kestrane::shell::win32::webview2
