/*
 * Pins the rules of the Windows tray, hot keys, single-instance names and startup approval as
 * tables of inputs and expected results. Tray notifications pass through a decoder that remembers
 * earlier ones, and a click point becomes an icon rectangle that then places the panel. The other
 * tests feed plain values to functions and compare what comes back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/support/accelerator.h"
#include "shell/windows/hot_key.h"
#include "shell/windows/instance_names.h"
#include "shell/windows/login_item.h"
#include "shell/windows/tray_callback.h"
#include "src/lib/panel_geometry.h"

namespace kestrane::shell::windows {
namespace {

using Button = TrayClick::Button;

// A selection or menu notification after the button's own messages must not count as a second
// release. After kLeftDown and kLeftUp, kSelect yields nothing, but alone it yields the left
// release. kContextMenu after a right click only opens the menu, and alone it also carries the
// release.
TEST(WindowsTrayCallbackTest, EachClickIsOnePressAndOneRelease) {
  constexpr std::uint32_t kMouseMove = 0x0200;
  const TrayAction none{};
  const TrayAction left_press{Button::left, true, false};
  const TrayAction left_release{Button::left, false, false};
  const TrayAction right_press{Button::right, true, false};
  const TrayAction right_release{Button::right, false, false};
  const TrayAction menu_only{std::nullopt, false, true};
  const TrayAction right_release_and_menu{Button::right, false, true};
  const struct {
    const char* what;
    std::vector<std::uint32_t> notifications;
    std::vector<TrayAction> expected;
  } cases[] = {
      {"left click", {kLeftDown, kLeftUp, kSelect}, {left_press, left_release, none}},
      {"left click, tray sends only the selection", {kSelect}, {left_release}},
      {"two left clicks",
       {kLeftDown, kLeftUp, kSelect, kLeftDown, kLeftUp, kSelect},
       {left_press, left_release, none, left_press, left_release, none}},
      {"keyboard selection", {kKeySelect}, {left_release}},
      {"right click",
       {kRightDown, kRightUp, kContextMenu},
       {right_press, right_release, menu_only}},
      {"right click, tray sends only the menu", {kContextMenu}, {right_release_and_menu}},
      {"middle click",
       {kMiddleDown, kMiddleUp},
       {{Button::middle, true, false}, {Button::middle, false, false}}},
      {"pointer moving over the icon", {kMouseMove}, {none}},
  };
  for (const auto& c : cases) {
    // Each case needs a new decoder, because what it decodes depends on the notifications before
    // it.
    TrayCallbackDecoder decoder;
    std::vector<TrayAction> actions;
    for (const auto notification : c.notifications)
      actions.push_back(decoder.decode(notification));
    EXPECT_EQ(actions, c.expected) << c.what;
  }
}

// The reported rectangle has right and bottom edges, the result a width and height: 1824 - 1800
// and 1074 - 1050 give 24 x 24. The click point counts only when that rectangle is missing or
// empty.
TEST(WindowsTrayIconRectTest, ReportedRectangleOrTheClickPoint) {
  EXPECT_EQ(tray_icon_rect(ScreenRect{1800, 1050, 1824, 1074}, 1810, 1060),
            (Rect{1800, 1050, 24, 24}));
  // Shell_NotifyIconGetRect failed (Wine answers E_NOTIMPL), or gave an empty rectangle.
  EXPECT_EQ(tray_icon_rect(std::nullopt, 1890, 1065), (Rect{1890, 1065, 0, 0}));
  EXPECT_EQ(tray_icon_rect(ScreenRect{0, 0, 0, 0}, 1890, 1065), (Rect{1890, 1065, 0, 0}));
}

// Without the icon's rectangle the click point alone chooses the monitor and the taskbar's edge.
TEST(WindowsTrayIconRectTest, ClickPointPlacesThePanelBesideItsTaskbar) {
  const struct {
    const char* what;
    Rect work_area;
    std::int32_t click_x, click_y;
    PhysicalPosition expected;
  } cases[] = {
      {"bar at the bottom", {0, 0, 1920, 1050}, 1890, 1065, {1468, 278}},
      {"bar at the top", {0, 30, 1920, 1050}, 1890, 12, {1468, 42}},
      {"bar on the left", {48, 0, 1872, 1080}, 20, 1000, {60, 308}},
      {"second monitor, bar at its bottom", {1920, 0, 1920, 1050}, 3800, 1065, {3388, 278}},
  };
  // The 440 x 760 panel keeps 12 pixels from the work area's edges. With the bar at the bottom, x
  // is 1920 - 440 - 12 = 1468 and y is 1050 - 760 - 12 = 278; with the bar at the top, y is 30 +
  // 12 = 42.
  for (const auto& c : cases) {
    const Rect icon = tray_icon_rect(std::nullopt, c.click_x, c.click_y);
    const PanelPlacement placement = place_panel(icon, Monitor{c.work_area, 1.0}, false);
    EXPECT_EQ(placement.position, c.expected) << c.what;
    EXPECT_EQ(placement.size, (PhysicalSize{440, 760})) << c.what;
  }
}

// The last case parses and has a label but no hot key, so parsing an accelerator does not promise
// that it can be registered.
TEST(WindowsHotKeyTest, AcceleratorsBecomeRegisterHotKeyArguments) {
  const struct {
    const char* accelerator;
    std::optional<HotKey> expected;
    const char* label;
  } cases[] = {
      {"CommandOrControl+Alt+H", HotKey{kModControl | kModAlt, 'H'}, "Ctrl+Alt+H"},
      {"CommandOrControl+,", HotKey{kModControl, 0xBC}, "Ctrl+,"},
      {"Shift+Super+5", HotKey{kModShift | kModWin, '5'}, "Shift+Win+5"},
      {"Ctrl+!", std::nullopt, "Ctrl+!"},
  };
  for (const auto& c : cases) {
    const auto accelerator = parse_accelerator(c.accelerator);
    // Stops the test here on a parse failure, since the next lines dereference the result.
    ASSERT_TRUE(accelerator) << c.accelerator;
    EXPECT_EQ(hot_key_for(*accelerator), c.expected) << c.accelerator;
    EXPECT_EQ(accelerator_label(*accelerator), c.label) << c.accelerator;
  }
}

TEST(WindowsInstanceNamesTest, NamedAfterTheIdentifierAndTheSession) {
  const auto first = instance_names(L"app.kestrane.desktop", 1);
  EXPECT_EQ(first.mutex, L"Local\\app.kestrane.desktop.instance");
  EXPECT_EQ(first.pipe, L"\\\\.\\pipe\\app.kestrane.desktop.instance.1");
  // Pipe names are machine-wide: another session's instance has a pipe of its own.
  EXPECT_NE(instance_names(L"app.kestrane.desktop", 2).pipe, first.pipe);
}

// A missing value means approved, while an empty one means not approved. Otherwise the first byte
// decides: 2 and 6 are on, 3 is off. The four-byte case shows that the usual twelve bytes are not
// required.
TEST(WindowsLoginItemTest, StartupApprovedValueDecides) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_TRUE(startup_approved(std::nullopt));
  EXPECT_TRUE(startup_approved(Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(startup_approved(Bytes{6, 0, 0, 0}));
  EXPECT_FALSE(startup_approved(Bytes{3, 0, 0, 0, 0x10, 0x20, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(startup_approved(Bytes{}));
}

}  // namespace
}  // namespace kestrane::shell::windows
