/*
 * Turns GTK's font size into a style sheet for form controls, or into nothing when the size or
 * resolution is unusable.
 */
#include "shell/gtk/control_font.h"

#include <gtk/gtk.h>

#include <cmath>

#include "shell/gtk/desktop_scale.h"
#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {
namespace {

constexpr double kReferenceDpi = 96;
constexpr double kPointsPerInch = 72;

// The size in points, with 0 for unknown, which control_font_style_sheet() answers with no sheet.
double gtk_font_points() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings)
    return 0;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-font-name", &raw_name, nullptr);
  const GCharPtr name(raw_name);
  if (!name)
    return 0;
  GlibPtr<PangoFontDescription, pango_font_description_free> font(
      pango_font_description_from_string(name.get()));
  // An absolute size is in device units, not points, so it cannot be converted here.
  if (!font || pango_font_description_get_size_is_absolute(font.get()))
    return 0;
  // Pango counts in 1/1024 of a point: 10240 is 10.
  return static_cast<double>(pango_font_description_get_size(font.get())) / PANGO_SCALE;
}

}  // namespace

// For 10 points at 144 dpi: 10 * 96 / 72 = 13.33, so 13px.
std::optional<std::string> control_font_style_sheet(double font_dpi, double font_points) {
  if (font_dpi <= 0 || font_dpi == kReferenceDpi || font_points <= 0)
    return std::nullopt;
  // The engine's own size at 96 dpi: whole pixels, the fraction dropped.
  const auto pixels = static_cast<long>(std::floor(font_points * kReferenceDpi / kPointsPerInch));
  return "input, textarea, select, button { font-size: " + std::to_string(pixels) + "px; }";
}

std::optional<std::string> desktop_control_font_style_sheet() {
  const double points = gtk_font_points();
  return control_font_style_sheet(screen_font_dpi(), points);
}

}  // namespace kestrane::shell::gtk
