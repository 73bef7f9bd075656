/*
 * Runs the app's start-up against a fake shell and then plays the user: tray clicks, menu entries,
 * shortcuts and key bindings. start() writes the settings and calls run_setup, which builds the
 * tray and registers the callbacks that the tests call directly. The outcome is read from the
 * fake's windows and captured error output and from the shared app state, where the last icon
 * position and the time of the last hide live. Anything that shapes start-up, such as languages or
 * injected errors, has to be set before start().
 */
#include "shell/start_error.h"
#include "src/lib/panel.h"
#include "src/lib/server_address.h"
#include "src/lib/setup.h"
#include "src/lib/tray.h"
#include "tests/unit/app_fixture.h"

namespace kestrane {
namespace {

using Click = shell::TrayClick;

class PanelTrayTest : public testing::AppFixture {
 protected:
  void start() {
    write_settings(R"({"server": "http://10.0.0.5:8123"})");
    run_setup(shell);
    // The tests reach through shell.tray, so a missing tray has to be caught here.
    ASSERT_TRUE(shell.tray);
  }
  void click(Click::Button button, bool pressed, shell::Rect icon = {1894, 1054, 22, 22}) {
    shell.tray->clicked(Click{button, pressed, icon});
  }
  // A real click arrives as press and release. The pair must toggle the panel once; reacting to
  // both would undo the first change.
  void left_click() {
    click(Click::Button::left, true);
    click(Click::Button::left, false);
  }
  void forget_last_hide() {
    app_state(shell).with([](AppState& s) { s.hidden_at.reset(); });
  }
};

TEST_F(PanelTrayTest, TrayMenuInOrder) {
  // Set before start(), as the menu's texts are chosen while the menu is built.
  shell.languages = {"fr_CA.UTF-8"};
  start();
  // Menu ids count from 1 while the fake's list counts from 0.
  const auto& items = shell.menus.at(shell.tray->menu.id - 1);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].id, "open");
  EXPECT_EQ(items[0].text, "Ouvrir Kestrane");
  EXPECT_EQ(items[0].accelerator, "CommandOrControl+Alt+H");
  EXPECT_EQ(items[1].id, "reload");
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].id, "settings");
  EXPECT_EQ(items[3].accelerator, "CommandOrControl+,");
  EXPECT_TRUE(items[4].separator);
  EXPECT_EQ(items[5].text, "Quitter Kestrane");
  EXPECT_EQ(shell.tray->tooltip, "Kestrane");
  EXPECT_EQ(state().tray_menu, shell.tray->menu);
}

// A PNG's width and height, from its IHDR chunk.
std::pair<int, int> png_size(const std::string& png) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png.at(i)); };
  const auto word = [&](std::size_t i) {
    return (byte(i) << 24) | (byte(i + 1) << 16) | (byte(i + 2) << 8) | byte(i + 3);
  };
  return {word(16), word(20)};
}

TEST_F(PanelTrayTest, TrayGetsTheMarkAtEverySizeAndSaysOnceWhenNoTrayShowsIt) {
  start();
  std::vector<std::pair<int, int>> sizes;
  for (const auto& png : shell.tray->sized_pngs)
    sizes.push_back(png_size(png));
  // Twice 22, 32 and 48 as well, so nothing is scaled up on a desktop scaled by 2.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{
                       {16, 16}, {22, 22}, {32, 32}, {44, 44}, {48, 48}, {64, 64}, {96, 96}}));
  EXPECT_EQ(png_size(shell.tray->png), (std::pair{32, 32}));

  ::testing::internal::CaptureStderr();
  // Plays the shell's report that no tray shows the icon; the user is then told the shortcut as
  // the remaining way in.
  shell.tray->no_tray();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] no system tray: the panel opens with Ctrl+Alt+H\n");
}

TEST_F(PanelTrayTest, LeftClickTogglesAndPlacesBesideTheIcon) {
  start();
  EXPECT_FALSE(panel()->visible);
  left_click();
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(panel()->focused);
  // The bottom right corner with a margin of 12, the same place the geometry test gets for a
  // 1920x1040 work area.
  EXPECT_EQ(panel()->position, (shell::PhysicalPosition{1468, 268}));
  EXPECT_EQ(state().tray_rect, (shell::Rect{1894, 1054, 22, 22}));
  left_click();  // visible and focused: hides
  EXPECT_FALSE(panel()->visible);
  // A hide by toggling does not arm the guard, so the very next click shows the panel again.
  left_click();
  EXPECT_TRUE(panel()->visible);
}

TEST_F(PanelTrayTest, FocusLossHidesAndGuardsTheNextToggle) {
  start();
  left_click();
  // Losing focus hides the panel and notes the time in hidden_at. Without the guard, the click
  // that took the focus would find the panel hidden and open it again at once.
  panel()->lose_focus();  // e.g. the click on the icon takes the focus first
  EXPECT_FALSE(panel()->visible);
  left_click();  // less than 300 ms later: stays hidden
  EXPECT_FALSE(panel()->visible);
  app_state(shell).with([](AppState& s) {
    // Moves the hide into the past instead of sleeping. Exactly 300 ms is already enough for the
    // toggle to work.
    s.hidden_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(300);
  });
  left_click();
  EXPECT_TRUE(panel()->visible);
}

TEST_F(PanelTrayTest, VisibleButUnfocusedPanelIsFocusedNotHidden) {
  start();
  show_panel(shell, false);
  ASSERT_TRUE(panel()->visible);
  ASSERT_FALSE(panel()->focused);
  // The argument tells press from release. A press on a visible panel without focus only brings it
  // forward; it takes a second press, now with focus, to hide it.
  shell.shortcuts.at("CommandOrControl+Alt+H")({true});
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(panel()->focused);
  shell.shortcuts.at("CommandOrControl+Alt+H")({false});  // release does nothing
  EXPECT_TRUE(panel()->visible);
  shell.shortcuts.at("CommandOrControl+Alt+H")({true});
  EXPECT_FALSE(panel()->visible);
}

TEST_F(PanelTrayTest, RightAndMiddleClicksRecordTheIconButDoNotToggle) {
  start();
  click(Click::Button::right, true, {10, 20, 22, 22});
  click(Click::Button::right, false, {10, 20, 22, 22});
  click(Click::Button::middle, false, {30, 20, 22, 22});
  EXPECT_FALSE(panel()->visible);
  // The middle click's release came last, so its rectangle replaces the one from the right click.
  EXPECT_EQ(state().tray_rect, (shell::Rect{30, 20, 22, 22}));
}

TEST_F(PanelTrayTest, CloseRequestHidesWithoutTouchingTheGuard) {
  start();
  left_click();
  panel()->options.events.close_requested();
  EXPECT_FALSE(panel()->visible);
  // With no hide time noted, the next toggle is not held back.
  EXPECT_FALSE(state().hidden_at);
}

TEST_F(PanelTrayTest, MenuEntries) {
  start();
  shell.tray->menu_activated("open");
  EXPECT_TRUE(panel()->visible);
  // Hidden first, so that the focus seen after the reload must come from the reload entry itself.
  hide_panel(shell);
  shell.tray->menu_activated("reload");
  // Runs the work the entry has queued, before the address and the focus are looked at.
  shell.drain();
  EXPECT_EQ(panel()->urls.back(), "http://10.0.0.5:8123/kestrane?app=1");
  EXPECT_TRUE(panel()->focused);
  shell.tray->menu_activated("settings");
  ASSERT_TRUE(shell.fake_window("settings"));
  EXPECT_EQ(shell.fake_window("settings")->options.title, "Kestrane Settings");
  // An unknown id is ignored; exit_status stays empty until quit sets it to 0.
  shell.tray->menu_activated("bogus");
  EXPECT_FALSE(shell.exit_status);
  shell.tray->menu_activated("quit");
  EXPECT_EQ(shell.exit_status, 0);
}

TEST_F(PanelTrayTest, SettingsWindowIsAFixedFramedWindowInFront) {
  start();
  shell.tray->menu_activated("settings");
  const auto* window = shell.fake_window("settings");
  ASSERT_TRUE(window);
  const auto& o = window->options;
  EXPECT_EQ(o.url, "kestrane://kestrane.invalid/settings.html");
  EXPECT_EQ(std::pair(o.logical_width, o.logical_height), std::pair(520.0, 830.0));
  EXPECT_TRUE(o.centered);
  EXPECT_FALSE(o.resizable || o.minimizable || o.maximizable);
  EXPECT_TRUE(o.decorations && o.visible && o.focused);
  EXPECT_FALSE(o.skip_taskbar || o.always_on_top || o.transparent);
  EXPECT_TRUE(window->focused);
}

TEST_F(PanelTrayTest, SettingsEntryTwiceKeepsOneWindow) {
  start();
  shell.tray->menu_activated("settings");
  auto* first = shell.fake_window("settings");
  // Hides the window behind the app's back, so the second activation has to show it again. The
  // equal pointer proves that no second window replaced it.
  first->visible = false;
  shell.tray->menu_activated("settings");
  EXPECT_EQ(shell.fake_window("settings"), first);
  EXPECT_TRUE(first->visible);
}

TEST_F(PanelTrayTest, CtrlCommaOpensTheSettingsWindowFromThePanelAndBringsItForward) {
  start();
  const auto pressed = [](auto* window, const std::string& accelerator) {
    // Does nothing when no binding matches, so the checks after each call are what reveal a
    // missing one.
    for (const auto& binding : window->options.key_bindings) {
      if (binding.accelerator == accelerator)
        binding.pressed();
    }
  };
  const auto& items = shell.menus.at(shell.tray->menu.id - 1);
  // Taken from the menu, so the keys shown to the user are the ones tried on the windows.
  const std::string shown = items[3].accelerator;
  ASSERT_EQ(shown, "CommandOrControl+,");

  show_panel(shell, true);
  pressed(panel(), shown);
  auto* settings = shell.fake_window("settings");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->focused);

  // Clears both flags so that the second press, sent to the settings window's own binding, has
  // something to restore.
  settings->visible = false;
  settings->focused = false;
  pressed(settings, shown);
  EXPECT_EQ(shell.fake_window("settings"), settings);
  EXPECT_TRUE(settings->visible && settings->focused);
}

TEST_F(PanelTrayTest, TakenShortcutIsReportedAndStartUpGoesOn) {
  // start() still asserts that the tray exists, which shows that the failed shortcut did not end
  // start-up.
  shell.shortcut_error = "BadAccess";
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "shortcut CommandOrControl+Alt+H unavailable: BadAccess\n");
}

// A desktop that binds shortcuts itself is asked for the open entry's keys under its id, with the
// entry's text as what they do; its refusal is reported like a taken combination.
TEST_F(PanelTrayTest, ShortcutIsAskedForAsTheOpenEntry) {
  shell.languages = {"fr_CA.UTF-8"};
  start();
  ASSERT_EQ(shell.shortcut_requests.size(), 1u);
  const auto& request = shell.shortcut_requests[0];
  EXPECT_EQ(request.id, "open");
  EXPECT_EQ(request.accelerator, "CommandOrControl+Alt+H");
  EXPECT_EQ(request.description, "Ouvrir Kestrane");
  ::testing::internal::CaptureStderr();
  // The refusal can come after start-up through this callback. Its newline is written as \x0a, so
  // the message stays on one line.
  request.unavailable("the desktop refused\nit");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "shortcut CommandOrControl+Alt+H unavailable: the desktop refused\\x0ait\n");
}

TEST_F(PanelTrayTest, TrayThatCannotBeBuiltFailsStartUp) {
  shell.tray_error = "the tray image cannot be decoded";
  EXPECT_THROW(run_setup(shell), shell::StartError);
  // This shell is not the fixture's, so its states are registered by hand before run_setup. It
  // fails at the menu, the fixture's shell at the tray image, and both end in a StartError.
  testing::FakeShell no_menu(std::nullopt);
  no_menu.states().manage(AppState{});
  no_menu.states().manage(Reconnect{});
  no_menu.refuse_menu = true;
  EXPECT_THROW(run_setup(no_menu), shell::StartError);
}

}  // namespace
}  // namespace kestrane
