/*
 * Checks the calculations behind a tray icon and its menu without a bus connection. Icon pixels
 * and click points go through free functions that work on their arguments alone, while
 * DbusMenuModel keeps a list whose numbers and revision carry over from one insert to the next.
 */
#include "shell/support/status_notifier.h"

#include <gtest/gtest.h>

#include "shell/support/dbus_menu_model.h"

namespace kestrane::shell {
namespace {

TEST(StatusNotifierTest, ActivationRectIsCentredOnThePoint) {
  // The last point has a negative x, as on a monitor to the left of the main one.
  for (const auto& [x, y] : {std::pair{1900, 1070}, std::pair{0, 0}, std::pair{-5, 12}}) {
    const Rect rect = activation_rect(x, y);
    EXPECT_EQ(rect.x + rect.width / 2, x);
    EXPECT_EQ(rect.y + rect.height / 2, y);
    EXPECT_GT(rect.width, 0);
    EXPECT_EQ(rect.width, rect.height);
  }
}

TEST(StatusNotifierTest, PixelsBecomeArgbInNetworkOrder) {
  // Two rows of two RGBA pixels, each row padded to 12 bytes; the last row is not padded.
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4,  5,  6,  7,  8,  0,  0,
                                          0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  // Alpha moves to the front, so 1, 2, 3, 4 becomes 4, 1, 2, 3. The second row starts at byte 12,
  // after four bytes of padding that must not reach the result.
  EXPECT_EQ(argb32_network_order(rgba.data(), rgba.size(), 2, 2, 12, 4),
            (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15}));

  // Three channels carry no alpha, so each pixel is given 255, fully opaque.
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(argb32_network_order(rgb.data(), rgb.size(), 2, 1, 6, 3),
            (std::vector<std::uint8_t>{255, 1, 2, 3, 255, 4, 5, 6}));

  struct Bad {
    std::size_t length;
    int width, height, rowstride, channels;
  };
  // Two rows need 12 + 8 = 20 bytes, so 19 is one short. A row of two pixels takes 8 bytes, more
  // than a stride of 4. Then come two channels, no width and a negative height; each gives an
  // empty result, not a partial picture.
  for (const auto& bad : {Bad{19, 2, 2, 12, 4}, Bad{20, 2, 2, 4, 4}, Bad{20, 2, 2, 12, 2},
                          Bad{20, 0, 2, 12, 4}, Bad{20, 2, -1, 12, 4}}) {
    EXPECT_TRUE(argb32_network_order(rgba.data(), bad.length, bad.width, bad.height, bad.rowstride,
                                     bad.channels)
                    .empty())
        << bad.length << " " << bad.rowstride << " " << bad.channels;
  }
}

TEST(DbusMenuModelTest, InsertedEntriesKeepEveryNumberAndRaiseTheRevision) {
  MenuItem separator;
  separator.separator = true;
  // Entries are numbered from 1 in the order given, separators included.
  DbusMenuModel model({{"open", "Open", ""}, separator, {"quit", "Quit", ""}});
  const auto ids = [&] {
    std::vector<std::pair<std::int32_t, std::string>> out;
    for (const auto& entry : model.entries())
      out.emplace_back(entry.id, entry.item.id);
    return out;
  };
  EXPECT_EQ(ids(),
            (std::vector<std::pair<std::int32_t, std::string>>{{1, "open"}, {2, ""}, {3, "quit"}}));
  const auto revision = model.revision();

  model.insert(0, {"update", "Restart to update to 0.2.0", ""});
  model.insert(1, separator);
  // A position past the end appends. New entries take 4, 5 and 6 wherever they land, and the old
  // ones keep their numbers, so a click on a menu already shown still finds its entry.
  model.insert(99, {"last", "Appended", ""});
  EXPECT_EQ(ids(), (std::vector<std::pair<std::int32_t, std::string>>{
                       {4, "update"}, {5, ""}, {1, "open"}, {2, ""}, {3, "quit"}, {6, "last"}}));
  EXPECT_EQ(model.revision(), revision + 3);
  ASSERT_TRUE(model.find(4));
  EXPECT_EQ(model.find(4)->item.id, "update");
  // 0 is the menu's root in the dbusmenu protocol, not an entry, and 7 has not been given out yet.
  EXPECT_FALSE(model.find(0));
  EXPECT_FALSE(model.find(7));
}

TEST(DbusMenuModelTest, PropertiesOfEntries) {
  using Keys = std::vector<std::vector<std::string>>;
  MenuItem separator;
  separator.separator = true;
  MenuItem disabled{"x", "Off", "", false};
  struct Case {
    MenuItem item;
    DbusMenuProperties expected;
  };
  // Shortcuts become key names: letters in lower case, "," as comma, and the second plus of
  // "Ctrl++" as the key itself. Shift precedes Super whatever the order written. An unknown
  // modifier drops the whole shortcut, since X alone would mislead. Underscores in labels are
  // doubled because a single one marks an access key.
  const Case cases[] = {
      {{"open", "Open Kestrane", "CommandOrControl+Alt+H"},
       {false, "Open Kestrane", true, Keys{{"Control", "Alt", "h"}}}},
      {{"settings", "Réglages…", "CommandOrControl+,"},
       {false, "Réglages…", true, Keys{{"Control", "comma"}}}},
      {{"a", "A", "Super+Shift+1"}, {false, "A", true, Keys{{"Shift", "Super", "1"}}}},
      {{"b", "B", "Ctrl++"}, {false, "B", true, Keys{{"Control", "plus"}}}},
      {{"c", "snake_case", "Hyper+X"}, {false, "snake__case", true, Keys{}}},
      {disabled, {false, "Off", false, Keys{}}},
      {separator, {true, "", true, Keys{}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dbusmenu_properties(c.item), c.expected) << c.item.text;
}

}  // namespace
}  // namespace kestrane::shell
