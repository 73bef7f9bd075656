#include "shell/gtk/gtk_tray.h"

#include <cmath>

#include "shell/accelerator.h"
#include "shell/gtk/gobject_ptr.h"

// GtkStatusIcon is deprecated in GTK 3 but it is the XEmbed tray icon that tint2, XFCE, MATE,
// Cinnamon and KDE's proxy host.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kestrane::shell::gtk {
namespace {

std::optional<std::pair<guint, GdkModifierType>> gtk_accelerator(const std::string& text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed)
    return std::nullopt;
  const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(
      g_unichar_tolower(static_cast<gunichar>(static_cast<unsigned char>(parsed->key[0])))));
  int mods = 0;
  if (parsed->control)
    mods |= GDK_CONTROL_MASK;
  if (parsed->alt)
    mods |= GDK_MOD1_MASK;
  if (parsed->shift)
    mods |= GDK_SHIFT_MASK;
  if (parsed->super)
    mods |= GDK_SUPER_MASK;
  return std::pair{keyval, static_cast<GdkModifierType>(mods)};
}

GdkPixbuf* decode_png(const std::string& png, std::string& error_text) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) {
    error_text = "no PNG decoder";
    return nullptr;
  }
  GError* raw = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                              &raw) &&
      gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr error(raw);
  GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) {
    error_text = error ? error->message : "the image does not decode";
    return nullptr;
  }
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

}  // namespace

GtkWidget* GtkTray::make_item(const MenuItem& item) {
  if (item.separator)
    return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (const auto accel = gtk_accelerator(item.accelerator)) {
    // Shown beside the entry only; no key is bound to it.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (GTK_IS_ACCEL_LABEL(label))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accel->first, accel->second);
  }
  auto& data = items_.emplace_back(std::make_unique<ItemData>(ItemData{this, item.id}));
  g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), data.get());
  gtk_widget_show(widget);
  return widget;
}

std::optional<MenuHandle> GtkTray::create_menu(const std::vector<MenuItem>& items) {
  GObjectPtr<GtkWidget> menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  if (!menu)
    return std::nullopt;
  for (const auto& item : items) {
    GtkWidget* widget = make_item(item);
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
  }
  const std::uint64_t id = next_menu_++;
  menus_[id] = std::move(menu);
  return MenuHandle{id};
}

bool GtkTray::insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item) {
  const auto it = menus_.find(menu.id);
  if (it == menus_.end())
    return false;
  GtkWidget* widget = make_item(item);
  gtk_widget_show(widget);
  gtk_menu_shell_insert(GTK_MENU_SHELL(it->second.get()), widget, static_cast<gint>(index));
  return true;
}

std::optional<std::string> GtkTray::create_tray(TrayOptions options) {
  if (!menus_.contains(options.menu.id))
    return "the tray menu does not exist";
  std::string error_text;
  GObjectPtr<GdkPixbuf> pixbuf(decode_png(options.png, error_text));
  if (!pixbuf)
    return "the tray image cannot be decoded: " + error_text;
  // The product mark is also every window's icon.
  gtk_window_set_default_icon(pixbuf.get());
  icon_.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
  if (!icon_)
    return "the tray icon cannot be created";
  options_ = std::move(options);
  gtk_status_icon_set_tooltip_text(icon_.get(), options_.tooltip.c_str());
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this);
  gtk_status_icon_set_visible(icon_.get(), TRUE);
  return std::nullopt;
}

void GtkTray::on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  if (item->tray->options_.menu_activated)
    item->tray->options_.menu_activated(item->id);
}

Rect GtkTray::icon_rect(const GdkEventButton& event) const {
  GdkRectangle area{};
  GdkScreen* screen = nullptr;
  const bool known = gtk_status_icon_get_geometry(icon_.get(), &screen, &area, nullptr) &&
                     area.width > 0 && area.height > 0;
  if (!known) {
    area = {static_cast<int>(std::floor(event.x_root)), static_cast<int>(std::floor(event.y_root)),
            1, 1};
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor =
      display ? gdk_display_get_monitor_at_point(display, area.x, area.y) : nullptr;
  const double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
  return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

gboolean GtkTray::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  // Double and triple clicks are not clicks of their own.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
    return TRUE;
  TrayClick click;
  switch (event->button) {
    case 1:
      click.button = TrayClick::Button::left;
      break;
    case 2:
      click.button = TrayClick::Button::middle;
      break;
    case 3:
      click.button = TrayClick::Button::right;
      break;
    default:
      return TRUE;
  }
  click.pressed = event->type == GDK_BUTTON_PRESS;
  click.icon = tray->icon_rect(*event);
  if (tray->options_.clicked)
    tray->options_.clicked(click);
  if (click.button == TrayClick::Button::right && !click.pressed) {
    GtkWidget* menu = tray->menus_.at(tray->options_.menu.id).get();
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu,
                   tray->icon_.get(), event->button, event->time);
  }
  return TRUE;  // the icon's own handlers would open menus on their own terms
}

}  // namespace kestrane::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
