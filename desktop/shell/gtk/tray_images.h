#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "shell/gtk/status_notifier_item.h"

namespace kestrane::shell::gtk {

// The image of PNG bytes (a new reference), or nullptr with the reason in error_text.
GdkPixbuf* decode_png(const std::string& png, std::string& error_text);

// Makes the images of the PNGs that decode every window's icon, the fallback alone when none
// does; the window manager and the taskbar pick the size they draw.
void set_default_window_icons(const std::vector<std::string>& pngs, GdkPixbuf* fallback);

// The StatusNotifierItem pixmaps of the PNGs that decode; the fallback image alone when none does.
std::vector<StatusNotifierPixmap> pixmaps_of(const std::vector<std::string>& pngs,
                                             const GdkPixbuf* fallback);

}  // namespace kestrane::shell::gtk
