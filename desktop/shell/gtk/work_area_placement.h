#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/support/work_area_fit.h"

namespace kestrane::shell::gtk {

// The work area of the monitor the window shows on, or will show on when it is not mapped yet
// (the primary monitor), in GTK's logical pixels.
std::optional<Area> work_area_of(GtkWindow* window);

// Whether the desktop tells a work area (_NET_WORKAREA on X11). Where it does not (XWayland under
// wlroots compositors), GDK's work area is the whole monitor.
bool desktop_tells_work_area(GdkDisplay* display);

// The window manager's frame around the mapped window, in logical pixels; none before the window
// manager has framed it.
FrameInsets frame_insets_of(GtkWindow* window);

}  // namespace kestrane::shell::gtk
