/*
 * Exercises the exported tray menu and the status notifier item over a real D-Bus connection
 * between two ends in one process. The fixture exports a menu model on the server end, and the
 * tests call its methods from the client end, then compare the replies and the ids that the click
 * callback collected. PeerBus::call runs the main context until the answer arrives, so server
 * handlers and client replies take turns on this thread and a test can check its records right
 * after a call. Signals have no such reply, so they are awaited with run_until.
 */
#include "shell/gtk/dbus_menu.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "shell/gtk/status_notifier_item.h"
#include "tests/unit/gtk/peer_bus.h"

namespace kestrane::shell::gtk {
namespace {

using testing::PeerBus;
using VariantPtr = GlibPtr<GVariant, g_variant_unref>;

constexpr char kMenuPath[] = "/MenuBar";
constexpr char kMenu[] = "com.canonical.dbusmenu";

// The exported menu numbers these from 1 in order, separators included, so "settings" is 4 and
// "quit" is 6. The tests below use those numbers, so a new entry in the middle shifts them.
std::vector<MenuItem> tray_items() {
  MenuItem separator;
  separator.separator = true;
  return {{"open", "Open Kestrane", "CommandOrControl+Alt+H"},
          {"reload", "Reload", ""},
          separator,
          {"settings", "Settings…", "CommandOrControl+,"},
          separator,
          {"quit", "Quit Kestrane", ""}};
}

// Each entry of the layout as its label, "-" for a separator.
struct Layout {
  std::uint32_t revision = 0;
  std::vector<std::pair<std::int32_t, std::string>> entries;
};

// Asks for the tree under the root (0) at unlimited depth (-1), with an empty name list that
// stands for all properties. A failed call gives revision 0 and no entries.
Layout read_layout(PeerBus& bus) {
  VariantPtr reply(bus.call(kMenuPath, kMenu, "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0))));
  Layout layout;
  if (!reply)
    return layout;
  // The "@av" format hands over a new reference, which `owned` releases.
  GVariant* children = nullptr;
  g_variant_get(reply.get(), "(u(ia{sv}@av))", &layout.revision, nullptr, nullptr, &children);
  VariantPtr owned(children);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each element of an "av" array is itself a variant, so the entry has to be unwrapped once
    // more before its tuple can be read.
    VariantPtr boxed(g_variant_get_child_value(children, i));
    VariantPtr child(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get(child.get(), "(i@a{sv}av)", &id, &properties, nullptr);
    VariantPtr props(properties);
    // "&s" lends pointers into props instead of copying, so both are valid only while props lives;
    // emplace_back below copies the text in time. A missing property leaves its pointer null.
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    g_variant_lookup(props.get(), "label", "&s", &label);
    g_variant_lookup(props.get(), "type", "&s", &type);
    layout.entries.emplace_back(
        id, type && std::string(type) == "separator" ? "-" : (label ? label : ""));
  }
  return layout;
}

// Returns a floating reference, which the enclosing tuple, the array builder or the D-Bus call
// takes over, so the caller must not release it.
GVariant* clicked(std::int32_t id) {
  return g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u);
}

// The export is declared last because it is built from the bus and the model and its callback
// writes to clicks. Members are destroyed in reverse, so it goes before all that it uses.
class DbusMenuExportTest : public ::testing::Test {
 protected:
  DbusMenuExportTest()
      : model(tray_items()),
        menu(bus.server(), kMenuPath, model,
             [this](const std::string& id, auto) { clicks.push_back(id); }) {}

  PeerBus bus;
  DbusMenuModel model;
  std::vector<std::string> clicks;
  DbusMenuExport menu;
};

TEST_F(DbusMenuExportTest, LayoutListsTheEntriesAndAnInsertedUpdateEntrySignalsANewRevision) {
  ASSERT_TRUE(menu.exported());
  const Layout before = read_layout(bus);
  using Entries = std::vector<std::pair<std::int32_t, std::string>>;
  EXPECT_EQ(before.entries, (Entries{{1, "Open Kestrane"},
                                     {2, "Reload"},
                                     {3, "-"},
                                     {4, "Settings…"},
                                     {5, "-"},
                                     {6, "Quit Kestrane"}}));

  // The subscription callback writes here through a raw pointer, so the test unsubscribes before
  // the vector goes out of scope.
  std::vector<std::pair<std::uint32_t, std::int32_t>> signals;
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.client(), nullptr, kMenu, "LayoutUpdated", kMenuPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        std::uint32_t revision = 0;
        std::int32_t parent = -1;
        g_variant_get(parameters, "(ui)", &revision, &parent);
        static_cast<decltype(signals)*>(data)->emplace_back(revision, parent);
      },
      &signals, nullptr);
  MenuItem separator;
  separator.separator = true;
  model.insert(0, {"update", "Restart to update to 0.2.0", ""});
  model.insert(1, separator);
  // Called once after both inserts, so one signal is expected for the pair of changes.
  menu.layout_changed();
  EXPECT_TRUE(PeerBus::run_until([&] { return !signals.empty(); })) << "no LayoutUpdated";
  g_dbus_connection_signal_unsubscribe(bus.client(), subscription);

  const Layout after = read_layout(bus);
  // The signal must carry the revision that a later GetLayout reports, and parent 0, meaning the
  // whole menu changed.
  EXPECT_EQ(signals, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{after.revision, 0}}));
  EXPECT_GT(after.revision, before.revision);
  // Entries keep their numbers when others are inserted before them; the new ones continue at 7
  // and 8 although they come first. A click sent by a desktop still holding the old layout thus
  // reaches the right entry.
  EXPECT_EQ(after.entries, (Entries{{7, "Restart to update to 0.2.0"},
                                    {8, "-"},
                                    {1, "Open Kestrane"},
                                    {2, "Reload"},
                                    {3, "-"},
                                    {4, "Settings…"},
                                    {5, "-"},
                                    {6, "Quit Kestrane"}}));

  VariantPtr(bus.call(kMenuPath, kMenu, "Event", clicked(7)));
  EXPECT_EQ(clicks, std::vector<std::string>{"update"});
}

TEST_F(DbusMenuExportTest, EventsReachEntriesByNumber) {
  std::string error;
  VariantPtr(bus.call(kMenuPath, kMenu, "Event", clicked(6)));
  VariantPtr(bus.call(kMenuPath, kMenu, "Event", clicked(3)));  // a separator does nothing
  // An event other than "clicked" is accepted without running the callback, even on an entry that
  // could be clicked.
  VariantPtr(bus.call(kMenuPath, kMenu, "Event",
                      g_variant_new("(isvu)", 1, "hovered", g_variant_new_string(""), 0u)));
  // An unknown number makes the call fail, and the error text names it.
  EXPECT_FALSE(VariantPtr(bus.call(kMenuPath, kMenu, "Event", clicked(42), &error)));
  EXPECT_NE(error.find("42"), std::string::npos) << error;
  EXPECT_EQ(clicks, std::vector<std::string>{"quit"});

  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  // One known and one unknown entry: the group call still succeeds, runs "open" and returns 99 in
  // its list of failed ids.
  g_variant_builder_add_value(&events, clicked(1));
  g_variant_builder_add_value(&events, clicked(99));
  VariantPtr reply(bus.call(kMenuPath, kMenu, "EventGroup",
                            g_variant_new("(@a(isvu))", g_variant_builder_end(&events))));
  ASSERT_TRUE(reply);
  VariantPtr errors(g_variant_get_child_value(reply.get(), 0));
  ASSERT_EQ(g_variant_n_children(errors.get()), 1u);
  gint32 failed = 0;
  g_variant_get_child(errors.get(), 0, "i", &failed);
  EXPECT_EQ(failed, 99);
  EXPECT_EQ(clicks, (std::vector<std::string>{"quit", "open"}));
}

// The group holds 10,000 clicks on entry 1 and ten each on 4 and 99, as i % 1000 is 0 ten times.
// Each known entry runs once, in order of first appearance, and 99 is reported once.
TEST_F(DbusMenuExportTest, EventGroupActsOnEachEntryOnceHoweverOftenItIsRepeated) {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  for (int i = 0; i < 10'000; ++i) {
    g_variant_builder_add_value(&events, clicked(1));
    if (i % 1000 == 0) {
      g_variant_builder_add_value(&events, clicked(4));
      g_variant_builder_add_value(&events, clicked(99));
    }
  }
  VariantPtr reply(bus.call(kMenuPath, kMenu, "EventGroup",
                            g_variant_new("(@a(isvu))", g_variant_builder_end(&events))));
  ASSERT_TRUE(reply);
  GCharPtr errors(g_variant_print(reply.get(), FALSE));
  EXPECT_STREQ(errors.get(), "([99],)");
  EXPECT_EQ(clicks, (std::vector<std::string>{"open", "settings"}));
}

// Entry 4 also has a label, but only the requested "shortcut" comes back. Its "CommandOrControl+,"
// turns into the key names Control and comma.
TEST_F(DbusMenuExportTest, ShortcutsAndRequestedPropertiesOnly) {
  const gchar* names[] = {"shortcut"};
  GVariantBuilder ids;
  g_variant_builder_init(&ids, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&ids, "i", 4);
  VariantPtr reply(bus.call(
      kMenuPath, kMenu, "GetGroupProperties",
      g_variant_new("(@ai@as)", g_variant_builder_end(&ids), g_variant_new_strv(names, 1))));
  ASSERT_TRUE(reply);
  GCharPtr text(g_variant_print(reply.get(), FALSE));
  EXPECT_STREQ(text.get(), "([(4, {'shortcut': <[['Control', 'comma']]>})],)");
}

TEST(StatusNotifierItemTest, ClicksReachTheHandlersWithThePoint) {
  PeerBus bus;
  std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> calls;
  StatusNotifierHandlers handlers;
  handlers.activate = [&](std::int32_t x, std::int32_t y, auto) {
    calls.emplace_back("left", x, y);
  };
  handlers.secondary_activate = [&](std::int32_t x, std::int32_t y, auto) {
    calls.emplace_back("middle", x, y);
  };
  handlers.context_menu = [&](std::int32_t x, std::int32_t y, auto) {
    calls.emplace_back("menu", x, y);
  };
  StatusNotifierItem item(
      bus.server(), {"app.kestrane.desktop", "Kestrane", "Kestrane", "/MenuBar", {}}, handlers);
  ASSERT_TRUE(item.exported());
  const char* interface = "org.kde.StatusNotifierItem";
  VariantPtr(bus.call(StatusNotifierItem::kPath, interface, "Activate",
                      g_variant_new("(ii)", 1900, 1070)));
  VariantPtr(bus.call(StatusNotifierItem::kPath, interface, "SecondaryActivate",
                      g_variant_new("(ii)", 5, 6)));
  VariantPtr(
      bus.call(StatusNotifierItem::kPath, interface, "ContextMenu", g_variant_new("(ii)", 7, 8)));
  // No handler is set for scrolling, and the call must add nothing to the recorded ones.
  VariantPtr(bus.call(StatusNotifierItem::kPath, interface, "Scroll",
                      g_variant_new("(is)", 1, "vertical")));
  EXPECT_EQ(calls, (std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>{
                       {"left", 1900, 1070}, {"middle", 5, 6}, {"menu", 7, 8}}));
}

}  // namespace
}  // namespace kestrane::shell::gtk
