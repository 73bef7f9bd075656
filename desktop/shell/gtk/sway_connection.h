#pragma once

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/support/work_area_fit.h"

namespace kestrane::shell::gtk {

// A connection to sway's IPC socket (SWAYSOCK); none unless the display is sway's XWayland,
// whose window manager is wlroots'.
GObjectPtr<GSocketConnection> connect_to_sway(GdkDisplay* display);

// The area sway leaves to windows on the output of this rectangle (its shown workspace: the output
// less its bars), in X pixels; none outside a sway session. Asked afresh at each call.
std::optional<Area> sway_work_area(GdkDisplay* display, const Area& output);

}  // namespace kestrane::shell::gtk
