#pragma once

#include <gtk/gtk.h>

namespace kestrane::shell::gtk {

// True while a pop-up opened by the window's own widgets holds GTK's grab: a web view's
// drop-down list or context menu (or a submenu of one). Such a pop-up takes the
// keyboard from the window, which GTK reports as focus loss, but the user is still in the
// window.
bool own_popup_has_grab(GtkWindow* window);

// True when the X input focus is on the window or inside it, as the X server knows it now.
bool holds_input_focus(GtkWindow* window);

}  // namespace kestrane::shell::gtk
