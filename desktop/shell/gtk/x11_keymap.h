#pragma once

#include <X11/Xlib.h>

namespace kestrane::shell::gtk {

// The key that types the keysym in the keyboard's current layout, as the server maps it now;
// failing that, a key that types it in another layout of the keymap. 0 for none.
unsigned keycode_typing(Display* display, KeySym keysym);

}  // namespace kestrane::shell::gtk
