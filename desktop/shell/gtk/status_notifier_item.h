#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {

// One size of the icon, A, R, G, B bytes per pixel.
struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

struct StatusNotifierDescription {
  std::string id;
  std::string title;
  std::string tooltip;
  std::string menu_path;  // the com.canonical.dbusmenu object of the item's menu
  std::vector<StatusNotifierPixmap> pixmaps;
};

// Screen points where the host saw the click, and when its call reached the process.
struct StatusNotifierHandlers {
  using Click =
      std::function<void(std::int32_t x, std::int32_t y, std::chrono::steady_clock::time_point)>;
  Click activate;            // left click
  Click secondary_activate;  // middle click
  Click context_menu;
};

// The tray icon as an org.kde.StatusNotifierItem object on the session bus, for the trays of
// KDE, GNOME's AppIndicator extension, XFCE, LXQt, Cinnamon and waybar. Main thread only.
class StatusNotifierItem {
 public:
  static constexpr char kPath[] = "/StatusNotifierItem";

  StatusNotifierItem(GDBusConnection* connection, StatusNotifierDescription description,
                     StatusNotifierHandlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  bool exported() const { return registration_ != 0; }
  // Asks the watcher that owns its name now to show the item; `done` learns whether it accepted.
  // A newer request replaces an unanswered one, whose `done` is then never called.
  void register_with_watcher(std::function<void(bool accepted)> done);

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* name, GError** error,
                                   gpointer self);
  static void on_registered(GObject* connection, GAsyncResult* result, gpointer self);
  GVariant* property(const std::string& name) const;
  GVariant* pixmaps() const;

  GObjectPtr<GDBusConnection> connection_;
  StatusNotifierDescription description_;
  StatusNotifierHandlers handlers_;
  guint registration_ = 0;
  GObjectPtr<GCancellable> pending_;
  std::function<void(bool)> done_;
};

}  // namespace kestrane::shell::gtk
