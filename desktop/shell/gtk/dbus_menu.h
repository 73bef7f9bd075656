#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/support/dbus_menu_model.h"

namespace kestrane::shell::gtk {

// A menu exported on the session bus as com.canonical.dbusmenu, the menu StatusNotifierItem
// hosts show for an item. Main thread only.
class DbusMenuExport {
 public:
  // The model must outlive the export; `activated` gets the id of each clicked entry and when
  // its call reached the process.
  using Activated =
      std::function<void(const std::string& id, std::chrono::steady_clock::time_point arrived)>;
  DbusMenuExport(GDBusConnection* connection, std::string path, const DbusMenuModel& model,
                 Activated activated);
  ~DbusMenuExport();
  DbusMenuExport(const DbusMenuExport&) = delete;
  DbusMenuExport& operator=(const DbusMenuExport&) = delete;

  bool exported() const { return registration_ != 0; }
  const std::string& path() const { return path_; }
  // Tells hosts that entries were added, so they read the layout again.
  void layout_changed();

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* name, GError** error,
                                   gpointer self);
  void method_call(const std::string& method, GVariant* parameters,
                   GDBusMethodInvocation* invocation);
  void event(std::int32_t id, const std::string& event_id,
             std::chrono::steady_clock::time_point arrived);

  GObjectPtr<GDBusConnection> connection_;
  std::string path_;
  const DbusMenuModel& model_;
  Activated activated_;
  guint registration_ = 0;
};

}  // namespace kestrane::shell::gtk
