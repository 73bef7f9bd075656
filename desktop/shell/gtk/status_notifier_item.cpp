/*
 * Exports a tray icon as a StatusNotifierItem object on the given bus connection and announces it
 * to the desktop's watcher. The constructor registers the object, after which GDBus calls
 * on_get_property for the description's values and on_method_call for clicks.
 * register_with_watcher is a separate step that may be repeated, and its outcome comes back
 * through on_registered. The callbacks carry a bare pointer to the item, so the destructor cancels
 * the pending call and unregisters the object.
 */
#include "shell/gtk/status_notifier_item.h"

#include "shell/gtk/bus_arrival.h"

namespace kestrane::shell::gtk {
namespace {

constexpr char kInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// GDBus checks incoming calls against this description before it calls the handlers:
// on_method_call can rely on the argument types given here, and a property is served only if it is
// both listed here and answered by property() with the same type.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
  </interface>
</node>)xml";

// An empty array has no element to take its type from, so the type is spelled out.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection,
                                       StatusNotifierDescription description,
                                       StatusNotifierHandlers handlers)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      description_(std::move(description)),
      handlers_(std::move(handlers)) {
  // The registration keeps its own reference to the interface description, so the parsed node may
  // be released when the constructor ends.
  GlibPtr<GDBusNodeInfo, g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  // The result is 0 when the registration fails, and the destructor then has nothing to
  // unregister.
  registration_ = g_dbus_connection_register_object(
      connection_.get(), kPath, g_dbus_node_info_lookup_interface(node.get(), kInterface), &vtable,
      this, nullptr, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  if (pending_)
    g_cancellable_cancel(pending_.get());
  if (registration_)
    g_dbus_connection_unregister_object(connection_.get(), registration_);
}

// A new call replaces one still pending: the old call is cancelled and its done is never called.
// The watcher is not started for this call, so if none is running the call fails and done receives
// false.
void StatusNotifierItem::register_with_watcher(std::function<void(bool accepted)> done) {
  if (pending_)
    g_cancellable_cancel(pending_.get());
  pending_.reset(g_cancellable_new());
  done_ = std::move(done);
  // Registered by object path, as libappindicator does: the watcher takes the bus name from the
  // call's sender, so no well-known name has to be owned first.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", kPath), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, pending_.get(), on_registered, this);
}

void StatusNotifierItem::on_registered(GObject* connection, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GlibPtr<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw_error));
  GErrorPtr error(raw_error);
  // A cancelled call belongs to an item that is gone or to a request that was replaced.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Reached only by the current request, as a replaced one returned above. Clearing pending_ marks
  // that no call is under way.
  item->pending_.reset();
  // Moved out and cleared before it is called, because done may call register_with_watcher again,
  // which stores a new handler in done_.
  const auto done = std::move(item->done_);
  item->done_ = nullptr;
  if (done)
    done(reply != nullptr);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string name(method);
  // Stays null for Scroll, which is answered like the others but has no effect.
  const StatusNotifierHandlers::Click* handler = nullptr;
  if (name == "Activate")
    handler = &item->handlers_.activate;
  else if (name == "SecondaryActivate")
    handler = &item->handlers_.secondary_activate;
  else if (name == "ContextMenu")
    handler = &item->handlers_.context_menu;
  else if (name != "Scroll") {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  gint32 x = 0;
  gint32 y = 0;
  // Only the three click methods take two integers. Scroll carries an integer and a string, which
  // this format would not match.
  if (handler)
    g_variant_get(parameters, "(ii)", &x, &y);
  // Read before the answer is sent, because returning a value gives up our hold on the invocation,
  // which may then be freed.
  const auto arrived = arrival_of(invocation);
  // Answered first: what the click does may take a while (showing the panel).
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (handler && *handler)
    (*handler)(x, y, arrived);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError** error,
                                              gpointer self) {
  // A null value must come with an error set, as GDBus passes that error on to the caller.
  GVariant* value = static_cast<StatusNotifierItem*>(self)->property(name);
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// Builds a new floating value on each call, which GDBus takes over. Null means the name is
// unknown.
GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category")
    return g_variant_new_string("ApplicationStatus");
  if (name == "Id")
    return g_variant_new_string(description_.id.c_str());
  if (name == "Title")
    return g_variant_new_string(description_.title.c_str());
  if (name == "Status")
    return g_variant_new_string("Active");
  if (name == "WindowId")
    return g_variant_new_int32(0);
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap")
    return pixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
    return no_pixmaps();
  if (name == "ToolTip") {
    // The "@" takes the ready-made empty pixmap array as it is; the description's text goes into
    // the third field, the tooltip's title.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), description_.tooltip.c_str(), "");
  }
  // The host opens the menu on a right click and sends a left click as Activate.
  if (name == "ItemIsMenu")
    return g_variant_new_boolean(FALSE);
  if (name == "Menu")
    return g_variant_new_object_path(description_.menu_path.c_str());
  return nullptr;
}

// The builder is given the full array type, so a description without pixmaps still yields a valid
// empty array.
GVariant* StatusNotifierItem::pixmaps() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : description_.pixmaps) {
    // The element size is 1, so the count is in bytes: a 22 by 22 pixmap with four bytes a pixel
    // passes 1936. The bytes are copied, so the value does not depend on description_ afterwards.
    g_variant_builder_add(
        &builder, "(ii@ay)", pixmap.width, pixmap.height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace kestrane::shell::gtk
