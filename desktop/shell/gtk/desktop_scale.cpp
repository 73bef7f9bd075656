/*
 * Combines GDK's whole-number scale with the font resolution, and divides out of the page zoom
 * what WebKitGTK applies itself.
 */
#include "shell/gtk/desktop_scale.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace kestrane::shell::gtk {
namespace {

constexpr double kReferenceDpi = 96;

double font_scale(double font_dpi) {
  return font_dpi > 0 ? font_dpi / kReferenceDpi : 1.0;
}

}  // namespace

double desktop_scale(int gdk_scale, double font_dpi) {
  return std::max(static_cast<double>(std::max(1, gdk_scale)), font_scale(font_dpi));
}

double page_zoom_level(int gdk_scale, double font_dpi) {
  // GDK scale 1 at 144 dpi gives 1.5 / 1.5 = 1; scale 2 at 192 dpi gives 1 / 2 = 0.5.
  const double page_zoom = desktop_scale(gdk_scale, font_dpi) / std::max(1, gdk_scale);
  return page_zoom / font_scale(font_dpi);
}

double screen_font_dpi() {
  // GTK's settings give the screen its resolution when they are first read.
  gtk_settings_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  return screen ? gdk_screen_get_resolution(screen) : 0;
}

}  // namespace kestrane::shell::gtk
