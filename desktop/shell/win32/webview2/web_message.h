#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/support/bridge_dispatch.h"

namespace kestrane::shell::win32::webview2 {

// What a page posted to the bridge: a command call, answered under its id, or the press on a
// drag region that starts moving the window.
struct WebMessage {
  enum class Kind { invoke, drag };
  Kind kind = Kind::invoke;
  std::uint64_t id = 0;
  BridgeMessage call;
};

// The page's message as JSON text: {"kind": "invoke", "id": n, "command": name, "args": value}
// or {"kind": "drag"}; nothing for any other text.
std::optional<WebMessage> parse_web_message(std::string_view json);

// The answer to the call with the id, as the JSON text the page's script settles its promise by.
std::string reply_message(std::uint64_t id, const CommandReply& reply);

}  // namespace kestrane::shell::win32::webview2
