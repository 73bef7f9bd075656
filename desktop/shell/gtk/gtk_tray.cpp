/*
 * Puts the application's icon and its menu in the desktop's tray, through the session bus or
 * through a GtkStatusIcon. Menus come first: create_menu builds a GTK widget and a bus model from
 * the same entries, and create_tray refuses a menu id it does not find. From then on use()
 * switches between the two forms and update_hosting() decides whether a tray really shows the
 * icon. Bus calls pass through a pacer and an idle source before they reach the application's
 * callbacks, while GTK's button events reach them directly. Sources and signal handlers hold a
 * plain pointer to the tray, so the destructor has to end them.
 */
#include "shell/gtk/gtk_tray.h"

#include <algorithm>
#include <cmath>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/tray_images.h"
#include "shell/support/accelerator.h"
#include "shell/support/status_notifier.h"

// GtkStatusIcon is deprecated in GTK 3 but it is the XEmbed tray icon that tint2, XFCE, MATE,
// Cinnamon and KDE's proxy host.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kestrane::shell::gtk {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
// Used both to export the menu and to name it in the item's description; the two must agree for a
// panel to find the menu.
constexpr char kMenuPath[] = "/MenuBar";
// How long a tray may take to show the icon (a panel starting with the session) before the app
// says it has none.
constexpr guint kNoTrayWaitSeconds = 3;

// Gives nothing when the text does not parse. Only the first byte of the key counts, lowered and
// widened as unsigned so that a byte above 127 does not turn negative. A parsed key "Q" with
// control and shift gives the keyval of q and GDK_CONTROL_MASK | GDK_SHIFT_MASK, 4 | 1 = 5.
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

}  // namespace

GtkTray::GtkTray(GtkApplication* application)
    : application_(application), bus_clicks_([this] { schedule_bus_clicks(); }) {}

// An id of 0 means that no such source or watch exists. Whatever is still pending would otherwise
// call back into a destroyed tray.
GtkTray::~GtkTray() {
  if (bus_clicks_idle_)
    g_source_remove(bus_clicks_idle_);
  if (no_tray_wait_)
    g_source_remove(no_tray_wait_);
  if (watcher_watch_)
    g_bus_unwatch_name(watcher_watch_);
  if (icon_)
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
}

// Returns a widget with a floating reference, which the menu shell it is added to takes over.
// Separators leave early: they have no ItemData and no handler, and are not yet shown.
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
  // The signal keeps the raw pointer, so each ItemData has its own allocation, which stays put
  // when the vector grows. Entries are not removed before the tray itself goes.
  auto& data = items_.emplace_back(std::make_unique<ItemData>(ItemData{this, item.id}));
  g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), data.get());
  gtk_widget_show(widget);
  return widget;
}

std::optional<MenuHandle> GtkTray::create_menu(const std::vector<MenuItem>& items) {
  // A new menu widget starts with a floating reference; sinking it makes a real one for the
  // pointer to hold.
  GObjectPtr<GtkWidget> menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  if (!menu)
    return std::nullopt;
  for (const auto& item : items) {
    GtkWidget* widget = make_item(item);
    // Needed for separators, which make_item returns without showing.
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
  }
  // Ids count up from 1 and are not reused, so a handle keeps meaning the same menu.
  const std::uint64_t id = next_menu_++;
  menus_.emplace(id, TrayMenu{std::move(menu), DbusMenuModel(items)});
  return MenuHandle{id};
}

// Changes the widget and the model together, as either may be the one the user sees. An unknown
// handle changes nothing and gives false.
bool GtkTray::insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item) {
  const auto it = menus_.find(menu.id);
  if (it == menus_.end())
    return false;
  GtkWidget* widget = make_item(item);
  gtk_widget_show(widget);
  gtk_menu_shell_insert(GTK_MENU_SHELL(it->second.widget.get()), widget, static_cast<gint>(index));
  it->second.model.insert(index, item);
  // Announced only after the model has changed, and only for the menu that is on the bus.
  if (dbus_menu_ && menu == options_.menu)
    dbus_menu_->layout_changed();
  return true;
}

// Both checks come before any member is changed, so a failed call leaves the tray as it was.
Outcome GtkTray::create_tray(TrayOptions options) {
  if (!menus_.contains(options.menu.id))
    return std::unexpected("the tray menu does not exist");
  std::string error_text;
  GObjectPtr<GdkPixbuf> pixbuf(decode_png(options.png, error_text));
  if (!pixbuf)
    return std::unexpected("the tray image cannot be decoded: " + error_text);
  // The product mark is also every window's icon.
  set_default_window_icons(options.sized_pngs, pixbuf.get());
  // The helpers below read options_, so it has to be filled before them; the parameter is moved
  // from and must not be read after this.
  options_ = std::move(options);
  // The XEmbed icon is made once it is known which kind of tray there is, so it never flashes
  // in both.
  image_ = std::move(pixbuf);

  GDBusConnection* connection = g_application_get_dbus_connection(G_APPLICATION(application_));
  if (connection)
    start_status_notifier(connection, image_.get());
  // No item means there is no bus or the export failed. With an item, the form stays undecided
  // until the watch reports whether a watcher is there.
  if (!item_)
    use(Form::xembed);
  // While the form is undecided nothing hosts the icon, so this starts the wait for a tray.
  update_hosting();
  return {};
}

void GtkTray::start_status_notifier(GDBusConnection* connection, const GdkPixbuf* fallback) {
  arrival_stamps_.emplace(connection);
  dbus_menu_ = std::make_unique<DbusMenuExport>(
      connection, kMenuPath, menus_.at(options_.menu.id).model,
      [this](const std::string& id, std::chrono::steady_clock::time_point arrived) {
        // The id is part of the kind, so choosing two different entries offers the pacer two
        // different kinds.
        from_bus(
            "menu:" + id,
            [this, id] {
              if (options_.menu_activated)
                options_.menu_activated(id);
            },
            arrived);
      });
  StatusNotifierDescription description;
  const gchar* application_id = g_application_get_application_id(G_APPLICATION(application_));
  description.id = application_id ? application_id : options_.id;
  description.title = options_.tooltip;
  description.tooltip = options_.tooltip;
  description.menu_path = kMenuPath;
  description.pixmaps = pixmaps_of(options_.sized_pngs, fallback);
  StatusNotifierHandlers handlers;
  handlers.activate = [this](std::int32_t x, std::int32_t y, auto arrived) {
    from_bus(
        "activate", [this, x, y] { report_click(TrayClick::Button::left, activation_rect(x, y)); },
        arrived);
  };
  handlers.secondary_activate = [this](std::int32_t x, std::int32_t y, auto arrived) {
    from_bus(
        "secondary_activate",
        [this, x, y] { report_click(TrayClick::Button::middle, activation_rect(x, y)); }, arrived);
  };
  handlers.context_menu = [this](std::int32_t x, std::int32_t y, auto arrived) {
    from_bus(
        "context_menu",
        [this, x, y] {
          // The application hears of the press and the release before the menu opens, as it does
          // in on_button.
          report_click(TrayClick::Button::right, activation_rect(x, y));
          popup_menu_at(x, y);
        },
        arrived);
  };
  item_ =
      std::make_unique<StatusNotifierItem>(connection, std::move(description), std::move(handlers));
  // The item names the menu's path, so one is of no use without the other. Clearing item_ is also
  // what tells create_tray to fall back to XEmbed.
  if (!dbus_menu_->exported() || !item_->exported()) {
    item_.reset();
    dbus_menu_.reset();
    arrival_stamps_.reset();
    return;
  }
  // Reports the current owner (or none) at once, then every change: a panel that starts or quits.
  watcher_watch_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void GtkTray::from_bus(const std::string& kind, std::function<void()> action,
                       std::chrono::steady_clock::time_point arrived) {
  bus_clicks_.offer(kind, std::move(action), arrived);
}

void GtkTray::schedule_bus_clicks() {
  if (bus_clicks_idle_)
    return;
  // At the bus's own priority, so the clicks run in the turn after they came, not only once a
  // flood of calls has been read.
  bus_clicks_idle_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        auto* tray = static_cast<GtkTray*>(self);
        // Cleared before the clicks run: this source ends with the call, and a request made during
        // run() must be able to add a new one.
        tray->bus_clicks_idle_ = 0;
        tray->bus_clicks_.run();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// item_ exists here because the watch starts only after both exports succeeded. Each new owner is
// asked to register the item afresh, and until it accepts, the icon counts as not hosted.
void GtkTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->use(Form::status_notifier);
  tray->item_->register_with_watcher([tray](bool accepted) {
    tray->item_registered_ = accepted;
    // A watcher that refuses the item leaves the XEmbed tray, if there is one.
    if (!accepted)
      tray->use(Form::xembed);
    tray->update_hosting();
  });
}

// The item stays exported, ready to register with the next watcher.
void GtkTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<GtkTray*>(self)->use(Form::xembed);
}

void GtkTray::use(Form form) {
  form_ = form;
  // An earlier acceptance says nothing about the watcher that comes next.
  item_registered_ = false;
  if (form == Form::xembed && !icon_) {
    // Made only now, and visible from the start: an icon hidden again before the tray answered
    // its first resize leaves GTK expecting that answer for the icon's next window, and the
    // tray's answers to that one end in a Gdk-CRITICAL on stderr.
    icon_.reset(gtk_status_icon_new_from_pixbuf(image_.get()));
    gtk_status_icon_set_tooltip_text(icon_.get(), options_.tooltip.c_str());
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_.get(), "notify::embedded", G_CALLBACK(on_embedded), this);
  }
  // Once made, the XEmbed icon is kept and only hidden or shown as the form changes.
  if (icon_)
    gtk_status_icon_set_visible(icon_.get(), form == Form::xembed);
  update_hosting();
}

// Starts the wait when the icon loses its host and cancels it when it gains one. An icon embedded
// after 1 second stops the 3-second timer; if its panel quits later, a new 3 seconds begin.
// Calling it again without a change does nothing, so callers need not check first.
void GtkTray::update_hosting() {
  const bool hosted = form_ == Form::status_notifier ? item_registered_
                                                     : form_ == Form::xembed && icon_ &&
                                                           gtk_status_icon_is_embedded(icon_.get());
  if (hosted && no_tray_wait_) {
    g_source_remove(no_tray_wait_);
    no_tray_wait_ = 0;
  } else if (!hosted && !no_tray_wait_ && !no_tray_told_) {
    no_tray_wait_ = g_timeout_add_seconds(kNoTrayWaitSeconds, on_no_tray_wait_over, this);
  }
}

gboolean GtkTray::on_no_tray_wait_over(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->no_tray_wait_ = 0;
  // Never reset, so the application is told at most once in the tray's life.
  tray->no_tray_told_ = true;
  if (tray->options_.no_tray)
    tray->options_.no_tray();
  return G_SOURCE_REMOVE;
}

void GtkTray::on_embedded(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkTray*>(self)->update_hosting();
}

void GtkTray::on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  if (item->tray->options_.menu_activated)
    item->tray->options_.menu_activated(item->id);
}

void GtkTray::report_click(TrayClick::Button button, const Rect& icon) {
  if (!options_.clicked)
    return;
  options_.clicked(TrayClick{button, true, icon});
  options_.clicked(TrayClick{button, false, icon});
}

void GtkTray::popup_menu(guint button, guint32 time, GtkMenuPositionFunc position, gpointer data) {
  // at() finds the menu because create_tray checked the id and menus are not removed.
  GtkWidget* menu = menus_.at(options_.menu.id).widget.get();
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, position, data, button, time);
}

// The point is kept in members because the position function is a plain C callback without
// captures and reaches it through the tray pointer. At scale 2 the point 3000, 40 becomes 1500,
// 20. Button 0 tells GTK that no button press opened the menu.
void GtkTray::popup_menu_at(std::int32_t x, std::int32_t y) {
  popup_x_ = x;
  popup_y_ = y;
  const GtkMenuPositionFunc at_point = [](GtkMenu*, gint* menu_x, gint* menu_y, gboolean* push_in,
                                          gpointer self) {
    const auto* tray = static_cast<GtkTray*>(self);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor =
        display ? gdk_display_get_monitor_at_point(display, tray->popup_x_, tray->popup_y_)
                : nullptr;
    // The host gives physical pixels; GTK places menus in logical ones.
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    *menu_x = tray->popup_x_ / scale;
    *menu_y = tray->popup_y_ / scale;
    *push_in = TRUE;
  };
  popup_menu(0, gtk_get_current_event_time(), at_point, this);
}

// Gives physical pixels. Without a usable icon geometry it takes a 1 by 1 area at the pointer: an
// event at 812.6, 5.2 gives 812, 5, 1, 1, and at scale 2 the result is 1624, 10, 2, 2.
Rect GtkTray::icon_rect(const GdkEventButton& event) const {
  GdkRectangle area{};
  GdkScreen* screen = nullptr;
  const bool known = icon_ && gtk_status_icon_get_geometry(icon_.get(), &screen, &area, nullptr) &&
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

// Serves both the press and the release signal. GDK sends the ordinary presses along with its
// double-click event, so a double click still reports two presses and two releases.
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
    // Other buttons are swallowed without a report.
    default:
      return TRUE;
  }
  click.pressed = event->type == GDK_BUTTON_PRESS;
  click.icon = tray->icon_rect(*event);
  if (tray->options_.clicked)
    tray->options_.clicked(click);
  // The menu opens on the release, after the application has been told of it.
  if (click.button == TrayClick::Button::right && !click.pressed) {
    tray->popup_menu(event->button, event->time, gtk_status_icon_position_menu, tray->icon_.get());
  }
  return TRUE;  // the icon's own handlers would open menus on their own terms
}

}  // namespace kestrane::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
