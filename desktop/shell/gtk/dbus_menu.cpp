/*
 * Serves a flat menu over D-Bus: a root with id 0 whose children are the model's entries, none of
 * which has a submenu. The bus's calls come in through a static function to method_call, which
 * checks ids against the model and builds replies with the same property helpers, so a layout and
 * a property query agree. Clicks go on through event to the activated callback, with the time the
 * call arrived. After the model changes, layout_changed announces its revision so that listeners
 * can fetch the layout again.
 */
#include "shell/gtk/dbus_menu.h"

#include <set>
#include <vector>

#include "shell/gtk/bus_arrival.h"

namespace kestrane::shell::gtk {
namespace {

constexpr char kInterface[] = "com.canonical.dbusmenu";
// GDBus checks a call's argument types against this description before the handler runs, so the
// format strings in method_call rely on it: a signature changed here must change there too.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The names a caller asked for; every property when it asked for none.
class NameFilter {
 public:
  NameFilter() = default;
  // The names are borrowed from the variant while iterating and copied into the set, so the filter
  // may outlive the list. An empty list leaves the set empty, which wants() takes as a wish for
  // everything.
  explicit NameFilter(GVariant* names) {
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name))
      names_.emplace(name);
  }
  bool wants(const char* name) const { return names_.empty() || names_.contains(name); }

 private:
  std::set<std::string> names_;
};

// Builds an array of key combinations, each an array of key names: {{"Control", "q"}} becomes
// [["Control", "q"]]. The inner builder is ended before it is added, which hands its floating
// result to the outer one.
GVariant* shortcut_variant(const std::vector<std::vector<std::string>>& shortcut) {
  GVariantBuilder outer;
  g_variant_builder_init(&outer, G_VARIANT_TYPE("aas"));
  for (const auto& keys : shortcut) {
    GVariantBuilder inner;
    g_variant_builder_init(&inner, G_VARIANT_TYPE("as"));
    for (const auto& key : keys)
      g_variant_builder_add(&inner, "s", key.c_str());
    g_variant_builder_add_value(&outer, g_variant_builder_end(&inner));
  }
  return g_variant_builder_end(&outer);
}

// Returns a floating a{sv}: the caller must put it into another variant or sink it. Properties the
// filter leaves out are absent from the result, not sent empty.
GVariant* properties_variant(const MenuItem& item, const NameFilter& filter) {
  const DbusMenuProperties properties = dbusmenu_properties(item);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // The value is already built when the filter is asked, so one that is not wanted has to be sunk
  // and released here or it would leak. A wanted one is taken over by the builder.
  const auto add = [&](const char* name, GVariant* value) {
    if (filter.wants(name))
      g_variant_builder_add(&builder, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  // A separator carries only its type and visibility; label, enabled and shortcut are for ordinary
  // entries.
  if (properties.separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(properties.label.c_str()));
    add("enabled", g_variant_new_boolean(properties.enabled));
    if (!properties.shortcut.empty())
      add("shortcut", shortcut_variant(properties.shortcut));
  }
  add("visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&builder);
}

// The root has no MenuItem behind it, so its one property is written by hand; it marks the root as
// having children to display.
GVariant* root_properties(const NameFilter& filter) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (filter.wants("children-display"))
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&builder);
}

// With no element to infer a type from, GLib needs the element type spelled out, here and in
// empty_ids().
GVariant* empty_children() {
  return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
}

GVariant* empty_ids() {
  return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
}

// The @ in the format takes a ready-made variant of that type, and the floating ones passed here
// are consumed by the new tuple.
GVariant* entry_layout(const DbusMenuEntry& entry, const NameFilter& filter) {
  return g_variant_new("(i@a{sv}@av)", entry.id, properties_variant(entry.item, filter),
                       empty_children());
}

// The parent must be 0 or an id the model knows, as the result of find() is dereferenced
// unchecked; GetLayout tests this first. With parent 0 and depth 0 the root comes back without
// children.
GVariant* layout(const DbusMenuModel& model, std::int32_t parent, std::int32_t depth,
                 const NameFilter& filter) {
  if (parent != 0)
    return entry_layout(*model.find(parent), filter);
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of -1 means all levels; the entries have no submenus, so one level is all.
  if (depth != 0) {
    for (const auto& entry : model.entries())
      g_variant_builder_add(&children, "v", entry_layout(entry, filter));
  }
  return g_variant_new("(i@a{sv}@av)", 0, root_properties(filter),
                       g_variant_builder_end(&children));
}

void return_unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu entry %d", id);
}

}  // namespace

// Takes its own reference on the connection, so that the destructor can still unregister. The
// object passes itself to GDBus as user data and so must stay at the same address while
// registered.
DbusMenuExport::DbusMenuExport(GDBusConnection* connection, std::string path,
                               const DbusMenuModel& model, Activated activated)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      path_(std::move(path)),
      model_(model),
      activated_(std::move(activated)) {
  // Needed only during registration, which takes its own reference on the interface description.
  GlibPtr<GDBusNodeInfo, g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  // There is no setter because the interface declares its properties read-only.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  registration_ = g_dbus_connection_register_object(
      connection_.get(), path_.c_str(), g_dbus_node_info_lookup_interface(node.get(), kInterface),
      &vtable, this, nullptr, nullptr);
}

// Ends the registration so that no later call is dispatched to a destroyed object. An id of 0
// means that registering failed and there is nothing to undo.
DbusMenuExport::~DbusMenuExport() {
  if (registration_)
    g_dbus_connection_unregister_object(connection_.get(), registration_);
}

// Call it after the model has changed, since the revision is read here. The null destination
// broadcasts the signal, and parent 0 tells listeners to reload from the root.
void DbusMenuExport::layout_changed() {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface,
                                "LayoutUpdated", g_variant_new("(ui)", model_.revision(), 0),
                                nullptr);
}

void DbusMenuExport::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenuExport*>(self)->method_call(method, parameters, invocation);
}

// The answers are fixed and need no instance. A null return must come with the error set, as GDBus
// sends that to the caller.
GVariant* DbusMenuExport::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar* name, GError** error,
                                          gpointer) {
  const std::string property(name);
  if (property == "Version")
    return g_variant_new_uint32(3);
  if (property == "TextDirection")
    return g_variant_new_string("ltr");
  if (property == "Status")
    return g_variant_new_string("normal");
  if (property == "IconThemePath")
    return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Each branch answers the invocation exactly once. Answering gives up the invocation, so whatever
// is still needed from it or its parameters has to be read or copied before.
void DbusMenuExport::method_call(const std::string& method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation) {
  if (method == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &raw_names);
    // The @ format hands over a reference, which this releases on every way out, the early return
    // included.
    GlibPtr<GVariant, g_variant_unref> names(raw_names);
    if (parent != 0 && !model_.find(parent))
      return return_unknown_id(invocation, parent);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", model_.revision(),
                                  layout(model_, parent, depth, NameFilter(names.get()))));
  } else if (method == "GetGroupProperties") {
    GVariant* raw_ids = nullptr;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
    GlibPtr<GVariant, g_variant_unref> ids(raw_ids);
    GlibPtr<GVariant, g_variant_unref> names(raw_names);
    const NameFilter filter(names.get());
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids.get());
    gint32 id = 0;
    // Ids that are neither in the model nor 0 are left out of the reply without an error, so it
    // may be shorter than the request.
    while (g_variant_iter_next(&iter, "i", &id)) {
      if (const DbusMenuEntry* entry = model_.find(id)) {
        g_variant_builder_add(&builder, "(i@a{sv})", id, properties_variant(entry->item, filter));
      } else if (id == 0) {
        g_variant_builder_add(&builder, "(i@a{sv})", 0, root_properties(filter));
      }
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    const DbusMenuEntry* entry = model_.find(id);
    if (!entry)
      return return_unknown_id(invocation, id);
    // The variant arrives floating, so it is sunk to give the pointer a reference of its own to
    // release. The filter is empty so that the lookup sees every property the entry has.
    GlibPtr<GVariant, g_variant_unref> properties(
        g_variant_ref_sink(properties_variant(entry->item, NameFilter())));
    GVariant* value = g_variant_lookup_value(properties.get(), name, nullptr);
    // Also reached for a known property this entry lacks, such as a shortcut where none is set.
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s", name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The lookup returned a full reference and the reply took another, so ours is dropped.
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // Copied because event_id points into the parameters, which may go with the invocation once it
    // is answered.
    const std::string name(event_id);
    if (id != 0 && !model_.find(id))
      return return_unknown_id(invocation, id);
    const auto arrived = arrival_of(invocation);
    // Answered before the entry acts: quitting ends the connection.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    event(id, name, arrived);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // A group acts on each entry and event once, however often the caller repeats them.
    std::vector<std::pair<gint32, std::string>> known;
    // The set spots repeats while the vector keeps the caller's order. With only entry 5 known,
    // the events 5 clicked, 5 clicked, 9 clicked, 9 clicked leave one click for 5 and report 9
    // once.
    std::set<std::pair<gint32, std::string>> seen;
    std::set<gint32> unknown;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event_id = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (id == 0 || model_.find(id)) {
        if (seen.emplace(id, event_id).second)
          known.emplace_back(id, event_id);
      } else if (unknown.insert(id).second) {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    // Read once before the answer, so the whole group shares one arrival time.
    const auto arrived = arrival_of(invocation);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const auto& [entry_id, name] : known)
      event(entry_id, name, arrived);
  } else if (method == "AboutToShow") {
    // No update is ever asked for at this point; changes are announced by layout_changed()
    // instead.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai@ai)", empty_ids(), empty_ids()));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method.c_str());
  }
}

// Runs after the caller has its answer, so an event that does not apply is dropped silently: one
// for the root, a separator or a disabled entry, or one other than "clicked".
void DbusMenuExport::event(std::int32_t id, const std::string& event_id,
                           std::chrono::steady_clock::time_point arrived) {
  // Looked up afresh for each event, so an entry that an earlier action in a group took out of the
  // model is not activated.
  const DbusMenuEntry* entry = model_.find(id);
  if (entry && event_id == "clicked" && !entry->item.separator && entry->item.enabled &&
      activated_) {
    // The callback gets the item's own id, not the number used on the bus.
    activated_(entry->item.id, arrived);
  }
}

}  // namespace kestrane::shell::gtk
