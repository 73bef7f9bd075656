#include <functional>
#include <future>
#include <string>

#include "src/lib/panel.h"
#include "src/lib/setup.h"
#include "src/lib/tray.h"
#include "src/lib/window_settings.h"
#include "tests/unit/app_fixture.h"

namespace kestrane {
namespace {

// The panel that shows a change made in the settings window, and the user leaving that window.
class SettingsPanelTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    write_settings(R"({"server": "http://10.0.0.5:8123"})");
    run_setup(shell);
    ASSERT_TRUE(shell.tray);
    shell.tray->menu_activated("settings");
    ASSERT_TRUE(settings());
  }
  testing::FakeWindow* settings() { return shell.fake_window("settings"); }
  // What the settings page asks for; returns once the settings file is saved.
  void change(std::optional<bool> wide, std::optional<double> opacity) {
    std::promise<void> saved;
    set_window(shell, wide, opacity, [&saved] { saved.set_value(); });
    saved.get_future().wait();
  }
  void choose_wide() { change(true, std::nullopt); }
  void tray_click() {
    shell.tray->clicked({shell::TrayClick::Button::left, true, {1894, 1054, 22, 22}});
    shell.tray->clicked({shell::TrayClick::Button::left, false, {1894, 1054, 22, 22}});
  }
};

TEST_F(SettingsPanelTest, ThePanelShownForAChangeGoesWhenTheUserLeavesTheSettingsWindow) {
  using Step = std::function<void()>;
  const Step wide = [this] { choose_wide(); };
  const Step tray = [this] { tray_click(); };
  const Step close = [this] { settings()->close(); };
  const Step leave = [this] { settings()->leave_application(); };
  const Step slider = [this] { change(std::nullopt, 0.8); };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool panel_visible;
  } cases[] = {
      {"a change, then the settings window closes", {wide, close}, false},
      {"a change, then another program takes the focus", {wide, leave}, false},
      {"one change after another", {wide, slider, wide}, true},
      {"shown from the tray, then the settings window closes", {tray, close}, true},
      {"shown from the tray, then the user goes elsewhere", {tray, leave}, true},
      {"a change, then the tray focuses the panel, then Settings closes",
       {wide, tray, close},
       true},
      {"a change, then another program, then a change again", {wide, leave, slider}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hide_panel(shell);
    shell.tray->menu_activated("settings");  // opened again after a case that closed it
    for (const Step& step : c.steps)
      step();
    EXPECT_EQ(panel()->visible, c.panel_visible);
  }
}

TEST_F(SettingsPanelTest, AChangeShowsThePanelBelowTheSettingsWindowWithoutTheFocus) {
  choose_wide();
  EXPECT_TRUE(panel()->visible);
  EXPECT_FALSE(panel()->focused);
  EXPECT_EQ(panel()->below, "settings");

  // Without a settings window there is nothing to stay below.
  settings()->close();
  change(false, std::nullopt);
  EXPECT_TRUE(panel()->visible);
  EXPECT_EQ(panel()->below, "");
}

TEST_F(SettingsPanelTest, ChangeServerClosesTheSettingsWindowAndTheSetupPageStaysFocused) {
  choose_wide();
  change_server(shell);
  shell.drain();
  EXPECT_FALSE(settings());
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(panel()->focused);
  EXPECT_EQ(panel()->urls.back(), "kestrane://kestrane.invalid/setup.html");
}

}  // namespace
}  // namespace kestrane
