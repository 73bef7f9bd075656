#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/support/accelerator.h"

namespace kestrane::shell::windows {

inline constexpr std::uint32_t kModAlt = 0x0001;       // MOD_ALT
inline constexpr std::uint32_t kModControl = 0x0002;   // MOD_CONTROL
inline constexpr std::uint32_t kModShift = 0x0004;     // MOD_SHIFT
inline constexpr std::uint32_t kModWin = 0x0008;       // MOD_WIN
inline constexpr std::uint32_t kModNoRepeat = 0x4000;  // MOD_NOREPEAT

// A key combination as RegisterHotKey and the keyboard messages name it.
struct HotKey {
  std::uint32_t modifiers = 0;  // MOD_* flags
  std::uint32_t virtual_key = 0;
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

// Nothing for a key without a virtual-key code of its own on every layout.
std::optional<HotKey> hot_key_for(const Accelerator& accelerator);

// The text a menu shows beside an entry: "Ctrl+Alt+H", "Ctrl+,".
std::string accelerator_label(const Accelerator& accelerator);

}  // namespace kestrane::shell::windows
