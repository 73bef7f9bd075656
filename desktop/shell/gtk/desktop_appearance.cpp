/*
 * Feeds the desktop's colour scheme into GTK's settings. The constructor records what the toolkit
 * starts with, applies it at once, then asks for the session bus; on_bus subscribes to changes and
 * starts the first read. Read replies and change signals both go through scheme_of to
 * set_desktop_scheme, while a theme change refreshes toolkit_; each path ends in apply, which
 * writes the settings. Callbacks get a bare pointer to the object, so teardown relies on the
 * cancellable and on disconnecting.
 */
#include "shell/gtk/desktop_appearance.h"

#include <cstring>
#include <string>

namespace kestrane::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";

// The scheme inside a portal value: ReadOne gives "v" holding "u", the older Read one more "v".
std::optional<std::uint32_t> scheme_of(GVariant* value) {
  // The extra reference leaves the caller's own untouched. Each pass strips one layer and releases
  // it: a uint32 1 inside two variants takes two passes. Any other type inside gives no scheme.
  GlibPtr<GVariant, g_variant_unref> current(g_variant_ref(value));
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
    current.reset(g_variant_get_variant(current.get()));
  if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32))
    return std::nullopt;
  return g_variant_get_uint32(current.get());
}

std::string string_setting(GtkSettings* settings, const char* name) {
  // g_object_get hands over a newly allocated string, which GCharPtr frees. A null setting becomes
  // an empty string.
  gchar* raw = nullptr;
  g_object_get(settings, name, &raw, nullptr);
  GCharPtr value(raw);
  return value ? value.get() : "";
}

bool cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

DesktopAppearance::DesktopAppearance()
    : settings_(gtk_settings_get_default()), cancellable_(g_cancellable_new()) {
  // Without settings nothing is connected or requested, so apply, which uses settings_ unchecked,
  // is never reached with null.
  if (!settings_)
    return;
  // Read before the first write: from then on the dark preference is the app's own.
  gboolean prefer_dark = FALSE;
  g_object_get(settings_, kPreferDark, &prefer_dark, nullptr);
  toolkit_.prefer_dark = prefer_dark != FALSE;
  toolkit_.theme_name = string_setting(settings_, kThemeName);
  const char* theme_override = g_getenv("GTK_THEME");
  toolkit_.theme_override = theme_override ? theme_override : "";
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
  apply();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

DesktopAppearance::~DesktopAppearance() {
  // Pending calls still run their callbacks after this, but with a cancelled error, on which they
  // return before touching the destroyed object.
  g_cancellable_cancel(cancellable_.get());
  if (settings_)
    g_signal_handlers_disconnect_by_data(settings_, this);
  if (bus_ && subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopAppearance::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
  GErrorPtr error(raw_error);
  // Cancellation is checked before self is used, as the object may be gone by then.
  if (cancelled(error.get()) || !bus)
    return;
  auto* appearance = static_cast<DesktopAppearance*>(self);
  appearance->bus_.reset(bus);
  // Only the portal's own messages count: GDBus matches the name's current owner.
  appearance->subscription_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
  // Subscribing comes before reading, so a change made between the two is not missed.
  appearance->read_scheme(false);
}

void DesktopAppearance::read_scheme(bool legacy) {
  // The call may start the portal; its answer arrives later on the main loop.
  g_dbus_connection_call(
      bus_.get(), kPortalName, kPortalPath, kSettingsInterface, legacy ? "Read" : "ReadOne",
      g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), legacy ? on_read_legacy : on_read_one, this);
}

void DesktopAppearance::on_read_one(GObject* bus, GAsyncResult* result, gpointer self) {
  read_finished(G_DBUS_CONNECTION(bus), result, self, false);
}

void DesktopAppearance::on_read_legacy(GObject* bus, GAsyncResult* result, gpointer self) {
  read_finished(G_DBUS_CONNECTION(bus), result, self, true);
}

void DesktopAppearance::read_finished(GDBusConnection* bus, GAsyncResult* result, gpointer self,
                                      bool legacy) {
  GError* raw_error = nullptr;
  GlibPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_finish(bus, result, &raw_error));
  GErrorPtr error(raw_error);
  if (cancelled(error.get()))
    return;
  auto* appearance = static_cast<DesktopAppearance*>(self);
  // The legacy reply arrives with legacy set, so the retry happens at most once. Other failures
  // leave desktop_scheme_ as it was.
  if (!reply) {
    // Portals before version 2 only know Read. Without a portal GTK's own preference stays.
    if (!legacy && error && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      appearance->read_scheme(true);
    return;
  }
  GlibPtr<GVariant, g_variant_unref> value(g_variant_get_child_value(reply.get(), 0));
  appearance->set_desktop_scheme(scheme_of(value.get()));
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer self) {
  // g_variant_get needs a value matching its format string, so the type is checked first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw_value = nullptr;
  // With "&s" both strings point into parameters and are not freed; "v" yields a new reference,
  // which value releases.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
  GlibPtr<GVariant, g_variant_unref> value(raw_value);
  if (std::strcmp(name_space, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0)
    static_cast<DesktopAppearance*>(self)->set_desktop_scheme(scheme_of(value.get()));
}

void DesktopAppearance::on_theme_changed(GObject*, GParamSpec*, gpointer self) {
  auto* appearance = static_cast<DesktopAppearance*>(self);
  // g_object_set emits the notification before it returns, so this runs inside apply. Returning
  // here keeps the app's own theme out of toolkit_ and stops apply from re-entering itself.
  if (appearance->writing_theme_)
    return;
  appearance->toolkit_.theme_name = string_setting(appearance->settings_, kThemeName);
  appearance->apply();
}

void DesktopAppearance::set_desktop_scheme(std::optional<std::uint32_t> scheme) {
  // An empty scheme replaces an earlier one too, so is_dark then decides without a desktop choice.
  desktop_scheme_ = scheme;
  apply();
}

void DesktopAppearance::apply() {
  const bool dark = is_dark(desktop_scheme_, toolkit_);
  gboolean now = FALSE;
  g_object_get(settings_, kPreferDark, &now, nullptr);
  if ((now != FALSE) != dark)
    g_object_set(settings_, kPreferDark, dark ? TRUE : FALSE, nullptr);
  // The theme is derived from the recorded name, not from the one now set, which may be apply's
  // own earlier result. An empty result leaves the theme alone.
  const std::string theme = theme_for(dark, toolkit_.theme_name);
  if (!theme.empty() && string_setting(settings_, kThemeName) != theme) {
    writing_theme_ = true;
    g_object_set(settings_, kThemeName, theme.c_str(), nullptr);
    writing_theme_ = false;
  }
}

}  // namespace kestrane::shell::gtk
