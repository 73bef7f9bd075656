#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// The tray icon (a GtkStatusIcon in the XEmbed system tray) and the menus it opens.
class GtkTray {
 public:
  GtkTray() = default;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items);
  std::optional<std::string> create_tray(TrayOptions options);
  bool insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item);

 private:
  struct ItemData {
    GtkTray* tray;
    std::string id;
  };

  GtkWidget* make_item(const MenuItem& item);
  static void on_item_activate(GtkMenuItem*, gpointer data);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  Rect icon_rect(const GdkEventButton& event) const;

  std::map<std::uint64_t, GObjectPtr<GtkWidget>> menus_;
  std::uint64_t next_menu_ = 1;
  std::vector<std::unique_ptr<ItemData>> items_;
  GObjectPtr<GtkStatusIcon> icon_;
  TrayOptions options_;
};

}  // namespace kestrane::shell::gtk
