/*
 * Translates a parsed accelerator into the modifier flags and virtual-key code that Windows
 * expects, and into text for the user. The two functions are independent and keep nothing between
 * calls. Only the translation can fail; the label is built for whatever key the accelerator holds.
 */
#include "shell/windows/hot_key.h"

namespace kestrane::shell::windows {
namespace {

// The punctuation keys of the US layout that have a virtual-key code of their own.
std::optional<std::uint32_t> punctuation_key(char key) {
  switch (key) {
    case ',':
      return 0xBC;  // VK_OEM_COMMA
    case '.':
      return 0xBE;  // VK_OEM_PERIOD
    case '-':
      return 0xBD;  // VK_OEM_MINUS
    case '=':
      return 0xBB;  // VK_OEM_PLUS, the key that gives "=" unshifted
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<HotKey> hot_key_for(const Accelerator& accelerator) {
  if (accelerator.key.size() != 1)
    return std::nullopt;
  const char key = accelerator.key[0];
  std::optional<std::uint32_t> code;
  // The virtual-key codes of A-Z and 0-9 equal their ASCII codes, so 'H' gives 0x48. A lower-case
  // letter is in neither range and ends as nullopt.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    code = static_cast<std::uint32_t>(key);
  else
    code = punctuation_key(key);
  if (!code)
    return std::nullopt;
  HotKey hot_key;
  hot_key.virtual_key = *code;
  if (accelerator.control)
    hot_key.modifiers |= kModControl;
  if (accelerator.alt)
    hot_key.modifiers |= kModAlt;
  if (accelerator.shift)
    hot_key.modifiers |= kModShift;
  if (accelerator.super)
    hot_key.modifiers |= kModWin;
  return hot_key;
}

std::string accelerator_label(const Accelerator& accelerator) {
  std::string label;
  if (accelerator.control)
    label += "Ctrl+";
  if (accelerator.alt)
    label += "Alt+";
  if (accelerator.shift)
    label += "Shift+";
  if (accelerator.super)
    label += "Win+";
  return label + accelerator.key;
}

}  // namespace kestrane::shell::windows
