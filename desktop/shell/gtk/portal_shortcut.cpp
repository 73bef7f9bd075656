/*
 * Binds one global shortcut by a chain of asynchronous D-Bus calls, each step started by the
 * callback of the one before: get the bus, read the interface version, create a session, bind the
 * shortcut. Session and binding requests both go through send_request, and their outcome comes
 * back as a Response signal, which on_response sorts by stage_. Once bound, on_shortcut_signal
 * passes on presses, releases and trigger changes. Failures after the version check end in fail,
 * which releases the subscriptions and reports once. Callbacks carry a bare pointer to the object,
 * so the destructor has to cancel or unsubscribe them.
 */
#include "shell/gtk/portal_shortcut.h"

#include <optional>

#include "shell/support/portal_request.h"

namespace kestrane::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

using Variant = GlibPtr<GVariant, g_variant_unref>;

// The completion callbacks ask this before they touch self: a cancelled call means the destructor
// has run, and the object may be gone.
bool cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The trigger the portal describes for the shortcut in a list of (id, properties) pairs.
std::optional<std::string> trigger_in(GVariant* shortcuts, const std::string& id) {
  // The two empty results differ: nullopt means the list is absent, of another type or without
  // this id, while "" means the shortcut is listed but has no description of its trigger.
  if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})")))
    return std::nullopt;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* shortcut_id = nullptr;
  GVariant* raw_properties = nullptr;
  // "&s" borrows the id from the list, but "@a{sv}" returns a new reference on each pass. Variant
  // takes it at once, so it is released on the continue and return paths too.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &shortcut_id, &raw_properties)) {
    Variant properties(raw_properties);
    if (id != shortcut_id)
      continue;
    const gchar* trigger = nullptr;
    if (g_variant_lookup(properties.get(), "trigger_description", "&s", &trigger))
      return std::string(trigger);
    return std::string();
  }
  return std::nullopt;
}

// Sessions came back as an object path at first and as a string in later portals.
std::string session_handle(GVariant* results) {
  // Looked up without an expected type, since asking for one of the two would hide the other; the
  // type is checked below.
  GlibPtr<GVariant, g_variant_unref> handle(
      g_variant_lookup_value(results, "session_handle", nullptr));
  if (!handle)
    return "";
  if (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH) ||
      g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING))
    return g_variant_get_string(handle.get(), nullptr);
  return "";
}

}  // namespace

PortalShortcut::PortalShortcut(std::string id, std::string preferred_trigger,
                               std::string description, Events events)
    : id_(std::move(id)),
      preferred_trigger_(std::move(preferred_trigger)),
      description_(std::move(description)),
      events_(std::move(events)),
      cancellable_(g_cancellable_new()) {
  // The answer comes through the main loop, so no event fires before the constructor has returned.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

// Cancelling makes the calls still under way finish with G_IO_ERROR_CANCELLED, on which their
// callbacks return without using self. Signals and the name watch are not covered by the
// cancellable and must be removed one by one. After fail their ids are 0, so nothing is removed
// twice.
PortalShortcut::~PortalShortcut() {
  g_cancellable_cancel(cancellable_.get());
  unsubscribe_response();
  if (bus_ && shortcut_subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), shortcut_subscription_);
  if (bus_ && closed_subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  if (portal_watch_)
    g_bus_unwatch_name(portal_watch_);
}

void PortalShortcut::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
  GErrorPtr error(raw_error);
  if (cancelled(error.get()))
    return;
  auto* shortcut = static_cast<PortalShortcut*>(self);
  if (!bus) {
    shortcut->stage_ = Stage::done;
    shortcut->events_.absent();
    return;
  }
  // g_bus_get_finish returned a reference of our own, which bus_ now holds.
  shortcut->bus_.reset(bus);
  // The portal exports the interface only where a desktop backend implements it. The call may
  // start the portal.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kShortcutsInterface, "version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         shortcut->cancellable_.get(), on_version, self);
}

void PortalShortcut::on_version(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  if (cancelled(error.get()))
    return;
  auto* shortcut = static_cast<PortalShortcut*>(self);
  // Stays 0 when the call fails or the value is not a uint32, and 0 is taken as no interface. A
  // reply of (<uint32 1>) is unpacked in two steps, child 0 being the variant box and its content
  // the number, and the chain goes on with version 1.
  guint32 version = 0;
  if (reply) {
    Variant value(g_variant_get_child_value(reply.get(), 0));
    Variant inner(g_variant_get_variant(value.get()));
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
      version = g_variant_get_uint32(inner.get());
  }
  if (version == 0) {
    shortcut->stage_ = Stage::done;
    shortcut->events_.absent();
    return;
  }
  // Only the portal's own signals count: GDBus matches the name's current owner.
  shortcut->shortcut_subscription_ = g_dbus_connection_signal_subscribe(
      shortcut->bus_.get(), kPortalName, kShortcutsInterface, nullptr, kPortalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut_signal, self, nullptr);
  // GDBus also reports a name as vanished when it has no owner as the watch begins. Watching
  // before the version call, which may start the portal, could therefore end the shortcut too
  // early.
  shortcut->portal_watch_ = g_bus_watch_name_on_connection(shortcut->bus_.get(), kPortalName,
                                                           G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                           on_portal_vanished, self, nullptr);
  shortcut->create_session();
}

// Counts up before use, so tokens never repeat within this object: CreateSession takes kestrane_1
// for its request and kestrane_2 for its session, and BindShortcuts then takes kestrane_3.
std::string PortalShortcut::next_token() {
  return "kestrane_" + std::to_string(++tokens_);
}

// The stage is set before the request goes out, because on_response uses it to tell which request
// was answered. The first token must reach both the options and send_request, which derives from
// it the path to listen on.
void PortalShortcut::create_session() {
  stage_ = Stage::creating;
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token().c_str()));
  send_request("CreateSession", g_variant_new("(a{sv})", &options), token);
}

// Needs a valid session_path_, so it runs only from created. The builders are filled from the
// inside out: adding &properties to the list, and passing &shortcuts and &options to
// g_variant_new, ends each builder, after which nothing can be added to it.
void PortalShortcut::bind() {
  stage_ = Stage::binding;
  const std::string token = next_token();
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description",
                        g_variant_new_string(description_.c_str()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                        g_variant_new_string(preferred_trigger_.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", id_.c_str(), &properties);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // No parent window: the panel is usually hidden, and the app's windows are X11 ones.
  send_request("BindShortcuts",
               g_variant_new("(oa(sa{sv})sa{sv})", session_path_.c_str(), &shortcuts, "", &options),
               token);
}

// Takes over the floating parameters, which the D-Bus call consumes. The path to listen on is
// worked out from our unique bus name and the token, so it is known before the portal has
// answered.
void PortalShortcut::send_request(const char* method, GVariant* parameters,
                                  const std::string& token) {
  // Listening before the call: the answer may come before the call's reply does.
  const char* unique_name = g_dbus_connection_get_unique_name(bus_.get());
  expect_response(portal_object_path("request", unique_name ? unique_name : "", token));
  g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kShortcutsInterface, method,
                         parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), on_request_sent, this);
}

// Drops the former subscription first, so at most one Response is awaited at a time; the session
// and the binding request share these fields.
void PortalShortcut::expect_response(const std::string& path) {
  unsubscribe_response();
  response_path_ = path;
  response_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
}

// Clearing the id makes a second call harmless, which matters because on_response, fail,
// expect_response and the destructor all come here.
void PortalShortcut::unsubscribe_response() {
  if (bus_ && response_subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), response_subscription_);
  response_subscription_ = 0;
}

// A successful reply carries only the handle of the request object, not the outcome, so the stage
// does not change here. A failed call ends the shortcut.
void PortalShortcut::on_request_sent(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  if (cancelled(error.get()))
    return;
  auto* shortcut = static_cast<PortalShortcut*>(self);
  if (!reply) {
    shortcut->fail(std::string("the desktop portal failed: ") +
                   (error ? error->message : "no answer"));
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  // Portals before the handle token was known answer on a path of their own.
  if (shortcut->response_subscription_ && shortcut->response_path_ != handle)
    shortcut->expect_response(handle);
}

void PortalShortcut::on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
    return;
  auto* shortcut = static_cast<PortalShortcut*>(self);
  // Must come before the results are handled: created goes on to bind, which subscribes for the
  // next Response, and unsubscribing afterwards would drop that new subscription.
  shortcut->unsubscribe_response();
  guint32 response = 0;
  GVariant* raw_results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &raw_results);
  Variant results(raw_results);
  const bool creating = shortcut->stage_ == Stage::creating;
  // 0 is success in the portal's Request interface. An answer of 1 while creating is reported as
  // "the desktop refused a shortcut session (answer 1)".
  if (response != 0) {
    shortcut->fail(std::string("the desktop refused ") +
                   (creating ? "a shortcut session" : "the shortcut") + " (answer " +
                   std::to_string(response) + ")");
    return;
  }
  if (creating) {
    shortcut->created(results.get());
  } else if (shortcut->stage_ == Stage::binding) {
    shortcut->answered_bind(results.get());
  }
}

void PortalShortcut::created(GVariant* results) {
  session_path_ = session_handle(results);
  // A missing handle arrives here as "", which is not an object path. bind puts the path into an
  // "o" field, which accepts nothing but a valid one.
  if (!g_variant_is_object_path(session_path_.c_str())) {
    fail("the desktop portal named no shortcut session");
    return;
  }
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortalName, kSessionInterface, "Closed", session_path_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed, this, nullptr);
  // Told before the request is sent, so the owner hears of the binding ahead of its result.
  events_.binding();
  bind();
}

// Entering the bound stage is what lets on_shortcut_signal pass events on. A reply without the
// list, a list without this id and a shortcut without a description all report "" as the trigger.
void PortalShortcut::answered_bind(GVariant* results) {
  stage_ = Stage::bound;
  Variant shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  events_.bound(trigger_in(shortcuts.get(), id_).value_or(""));
}

void PortalShortcut::on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* signal, GVariant* parameters, gpointer self) {
  auto* shortcut = static_cast<PortalShortcut*>(self);
  // The subscription starts before the session exists, so signals that come before the binding is
  // confirmed are dropped here.
  if (shortcut->stage_ != Stage::bound)
    return;
  const std::string name = signal;
  if (name == "Activated" || name == "Deactivated") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
      return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    // Session and id are borrowed from parameters and live only as long as it does; the timestamp
    // and options are skipped by the null pointers.
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // The subscription filters by portal object and interface, not by session, so a signal may
    // concern another session or shortcut. Activated is passed on as true, Deactivated as false.
    if (shortcut->session_path_ == session && shortcut->id_ == id)
      shortcut->events_.activated(name == "Activated");
  } else if (name == "ShortcutsChanged") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")))
      return;
    const gchar* session = nullptr;
    GVariant* raw_shortcuts = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &raw_shortcuts);
    Variant shortcuts(raw_shortcuts);
    if (shortcut->session_path_ != session)
      return;
    // A changed list that does not name this shortcut raises no event; one that names it without a
    // description reports "".
    if (const auto trigger = trigger_in(shortcuts.get(), shortcut->id_))
      shortcut->events_.trigger_changed(*trigger);
  }
}

void PortalShortcut::on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GVariant*, gpointer self) {
  static_cast<PortalShortcut*>(self)->fail("the desktop closed the shortcut session");
}

void PortalShortcut::on_portal_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<PortalShortcut*>(self)->fail("the desktop portal went away");
}

// Only the first failure counts: done is set at once, and later calls return. bus_ needs no check,
// as every caller runs after on_bus has stored it. The ids are cleared so that the destructor does
// not release them again, and the owner is told last, when the object has reached its final state.
void PortalShortcut::fail(const std::string& error) {
  if (stage_ == Stage::done)
    return;
  const bool had_session = !session_path_.empty();
  stage_ = Stage::done;
  unsubscribe_response();
  if (shortcut_subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), shortcut_subscription_);
  shortcut_subscription_ = 0;
  if (closed_subscription_)
    g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  closed_subscription_ = 0;
  if (portal_watch_)
    g_bus_unwatch_name(portal_watch_);
  portal_watch_ = 0;
  if (had_session) {
    // The session would otherwise stay until the app quits; nothing waits for the answer.
    g_dbus_connection_call(bus_.get(), kPortalName, session_path_.c_str(), kSessionInterface,
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }
  events_.failed(error);
}

}  // namespace kestrane::shell::gtk
