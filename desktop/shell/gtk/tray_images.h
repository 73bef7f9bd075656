#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "shell/gtk/status_notifier_item.h"

namespace kestrane::shell::gtk {

// The image of PNG bytes (a new reference), or nullptr with the reason in error_text.
GdkPixbuf* decode_png(const std::string& png, std::string& error_text);

// The StatusNotifierItem pixmaps of the PNGs that decode; the fallback image alone when none does.
std::vector<StatusNotifierPixmap> pixmaps_of(const std::vector<std::string>& pngs,
                                             const GdkPixbuf* fallback);

}  // namespace kestrane::shell::gtk
