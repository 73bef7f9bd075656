#include "shell/gtk/key_bindings.h"

#include <cctype>

namespace kestrane::shell::gtk {

std::optional<Accelerator> pressed_accelerator(const GdkEventKey& event) {
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  if (character == 0 || character > 0x7f || !std::isgraph(static_cast<int>(character)))
    return std::nullopt;
  const bool letter = std::isalpha(static_cast<int>(character)) != 0;
  Accelerator pressed;
  pressed.control = (event.state & GDK_CONTROL_MASK) != 0;
  pressed.alt = (event.state & GDK_MOD1_MASK) != 0;
  pressed.super = (event.state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  // Shift makes a letter a capital, which the syntax does not tell apart; any other key it
  // turns into another character ("<" for ","), which the syntax names itself.
  pressed.shift = letter && (event.state & GDK_SHIFT_MASK) != 0;
  pressed.key = std::string(1, static_cast<char>(letter ? std::toupper(static_cast<int>(character))
                                                        : static_cast<int>(character)));
  return pressed;
}

bool run_key_binding(const std::vector<KeyBinding>& bindings, const GdkEventKey& event) {
  const auto pressed = pressed_accelerator(event);
  if (!pressed)
    return false;
  for (const auto& binding : bindings) {
    if (parse_accelerator(binding.accelerator) == pressed && binding.pressed) {
      binding.pressed();
      return true;
    }
  }
  return false;
}

}  // namespace kestrane::shell::gtk
