#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell {

// A key combination in the shell's accelerator syntax, e.g. "CommandOrControl+Alt+H".
struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // one character, upper case for letters: "H", ","
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifier names are case-insensitive; "CommandOrControl" and "CmdOrCtrl" mean Control here.
// Nothing for a text that names no key, an unknown modifier or more than one key.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The keysym name of the accelerator's key as X and XKB spell it: "h", "7", "comma".
std::string keysym_name(const Accelerator& accelerator);

// The combination as the desktop portal takes a preferred trigger (the XDG shortcuts form):
// "CTRL+ALT+h".
std::string portal_trigger(const Accelerator& accelerator);

}  // namespace kestrane::shell
