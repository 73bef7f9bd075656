#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "shell/gtk/gobject_ptr.h"
#include "shell/support/color_scheme.h"

namespace kestrane::shell::gtk {

// Keeps GTK's dark preference and theme, which WebKit turns into the pages' prefers-color-scheme,
// in line with the desktop's light or dark choice: the settings portal's freedesktop appearance
// setting when a portal answers on the session bus, GTK's own preference otherwise, followed live.
// Main thread only; the portal's answers arrive on the main loop.
class DesktopAppearance {
 public:
  DesktopAppearance();
  ~DesktopAppearance();

  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_read_one(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_read_legacy(GObject* bus, GAsyncResult* result, gpointer self);
  static void read_finished(GDBusConnection* bus, GAsyncResult* result, gpointer self, bool legacy);
  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self);
  static void on_theme_changed(GObject*, GParamSpec*, gpointer self);

  void read_scheme(bool legacy);
  void set_desktop_scheme(std::optional<std::uint32_t> scheme);
  void apply();

  GtkSettings* settings_;  // GTK's, for the default screen
  ToolkitAppearance toolkit_;
  std::optional<std::uint32_t> desktop_scheme_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool writing_theme_ = false;  // the theme-name change being the app's own
};

}  // namespace kestrane::shell::gtk
