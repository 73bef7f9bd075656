#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/bus_arrival.h"
#include "shell/gtk/dbus_menu.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/status_notifier_item.h"
#include "shell/outcome.h"
#include "shell/support/bus_click_pacer.h"
#include "shell/support/dbus_menu_model.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// The tray icon and the menus it opens. The icon is a StatusNotifierItem while a watcher owns
// its name on the session bus, and a GtkStatusIcon in the XEmbed system tray otherwise; it moves
// between the two when a panel starts or quits, with the same menu.
class GtkTray {
 public:
  explicit GtkTray(GtkApplication* application);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items);
  [[nodiscard]] Outcome create_tray(TrayOptions options);
  bool insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item);

 private:
  struct ItemData {
    GtkTray* tray;
    std::string id;
  };
  struct TrayMenu {
    GObjectPtr<GtkWidget> widget;
    DbusMenuModel model;
  };
  enum class Form { undecided, status_notifier, xembed };

  GtkWidget* make_item(const MenuItem& item);
  void start_status_notifier(GDBusConnection* connection, const GdkPixbuf* fallback);
  // Clicks from the session bus: paced, and carried out on the main loop's next turn.
  void from_bus(const std::string& kind, std::function<void()> action,
                std::chrono::steady_clock::time_point arrived);
  void schedule_bus_clicks();
  void use(Form form);
  void update_hosting();
  // Tells the tray-event handler of a click the way GTK reports one: a press, then a release.
  void report_click(TrayClick::Button button, const Rect& icon);
  void popup_menu(guint button, guint32 time, GtkMenuPositionFunc position, gpointer data);
  void popup_menu_at(std::int32_t x, std::int32_t y);
  static void on_item_activate(GtkMenuItem*, gpointer data);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_embedded(GObject*, GParamSpec*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static gboolean on_no_tray_wait_over(gpointer self);
  Rect icon_rect(const GdkEventButton& event) const;

  GtkApplication* application_;
  std::map<std::uint64_t, TrayMenu> menus_;
  std::uint64_t next_menu_ = 1;
  std::vector<std::unique_ptr<ItemData>> items_;
  GObjectPtr<GdkPixbuf> image_;
  GObjectPtr<GtkStatusIcon> icon_;
  TrayOptions options_;
  std::optional<BusArrivalStamps> arrival_stamps_;
  std::unique_ptr<DbusMenuExport> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  Form form_ = Form::undecided;
  bool item_registered_ = false;
  guint watcher_watch_ = 0;
  guint no_tray_wait_ = 0;
  bool no_tray_told_ = false;
  BusClickPacer bus_clicks_;
  guint bus_clicks_idle_ = 0;
  std::int32_t popup_x_ = 0;
  std::int32_t popup_y_ = 0;
};

}  // namespace kestrane::shell::gtk
