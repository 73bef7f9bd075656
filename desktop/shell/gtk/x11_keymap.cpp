/*
 * Turns a keysym into a keycode by searching a keymap fetched from the X server. The current group
 * is searched first, then the others in order, and within a group the key that needs the lowest
 * shift level wins. The fetched map is freed when the lookup returns.
 */
#include "shell/gtk/x11_keymap.h"

#include <X11/XKBlib.h>

#include <memory>
#include <optional>

namespace kestrane::shell::gtk {
namespace {

struct KeyboardFree {
  void operator()(XkbDescPtr description) const { XkbFreeKeyboard(description, 0, True); }
};
using Keyboard = std::unique_ptr<XkbDescRec, KeyboardFree>;

// The lowest level of the key's group that types the keysym.
std::optional<int> level_typing(XkbDescPtr keyboard, KeyCode key, int group, KeySym keysym) {
  // Keys may have fewer groups than the keyboard; the entry of a missing group must not be read.
  if (group >= XkbKeyNumGroups(keyboard, key))
    return std::nullopt;
  const int levels = XkbKeyGroupWidth(keyboard, key, group);
  for (int level = 0; level < levels; ++level) {
    if (XkbKeySymEntry(keyboard, key, level, group) == keysym)
      return level;
  }
  return std::nullopt;
}

unsigned key_in_group(XkbDescPtr keyboard, int group, KeySym keysym) {
  // X keycodes start at 8, so 0 can mean that no key was found.
  unsigned best = 0;
  int best_level = 0;
  for (unsigned key = keyboard->min_key_code; key <= keyboard->max_key_code; ++key) {
    const auto level = level_typing(keyboard, static_cast<KeyCode>(key), group, keysym);
    // If key 20 types the keysym at level 1 and key 60 at level 0, 60 replaces 20; on equal levels
    // the lower keycode stays.
    if (level && (best == 0 || *level < best_level)) {
      best = key;
      best_level = *level;
    }
  }
  return best;
}

}  // namespace

unsigned keycode_typing(Display* display, KeySym keysym) {
  // Read from the server each time: the client's cached map may predate the change.
  const Keyboard keyboard(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!keyboard)
    return XKeysymToKeycode(display, keysym);
  XkbStateRec state{};
  const int current = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  if (const unsigned key = key_in_group(keyboard.get(), current, keysym))
    return key;
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    if (group == current)
      continue;
    if (const unsigned key = key_in_group(keyboard.get(), group, keysym))
      return key;
  }
  return 0;
}

}  // namespace kestrane::shell::gtk
