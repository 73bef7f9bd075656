/*
 * Runs run_setup against a fake shell and checks which page the main window opens and whether it
 * is shown. The settings file decides: a usable server address opens the dashboard hidden,
 * anything else the setup page in view. Shells built inside a test are given their AppState,
 * Reconnect and updater before run_setup is called.
 */
#include "src/lib/setup.h"

#include "shell/start_error.h"
#include "tests/unit/app_fixture.h"

namespace kestrane {
namespace {

using testing::AppFixture;

using SetupTest = AppFixture;

TEST_F(SetupTest, FirstStartShowsTheSetupPageFocused) {
  run_setup(shell);
  ASSERT_TRUE(panel());
  EXPECT_EQ(panel()->urls.front(), "kestrane://kestrane.invalid/setup.html");
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(panel()->focused);
  const auto& options = panel()->options;
  EXPECT_EQ(options.title, "Kestrane");
  // The window is created hidden although it ends up visible: showing it is a separate, later
  // step.
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.decorations);
  EXPECT_FALSE(options.resizable);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_TRUE(options.skip_taskbar);
  EXPECT_EQ(options.logical_width, 440);
  EXPECT_EQ(options.logical_height, 760);
  EXPECT_FALSE(state().wide);
  EXPECT_EQ(state().opacity, 1.0);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SetupTest, StoredServerOpensTheDashboardHidden) {
  write_settings(R"({"server": "192.168.1.20:8123/", "size": "full", "opacity": 0.2})");
  run_setup(shell);
  ASSERT_TRUE(panel());
  EXPECT_EQ(panel()->urls.front(), "http://192.168.1.20:8123/kestrane?app=1");
  EXPECT_FALSE(panel()->visible);
  ASSERT_TRUE(state().server);
  EXPECT_EQ(state().server->stored_form(), "http://192.168.1.20:8123");
  EXPECT_TRUE(state().wide);
  EXPECT_EQ(state().opacity, 0.5);
  // The hand-written text stays in the file until the next save.
  EXPECT_EQ(read_settings()["server"], "192.168.1.20:8123/");
}

TEST_F(SetupTest, UnusableServerValuesStartLikeAFirstStart) {
  for (const char* settings :
       {R"({"server": 8123})", R"({"server": "ftp://ha"})", "{not json", "[1, 2]", ""}) {
    // A new shell for each text, so the window found below can't be one from an earlier pass. Its
    // folder is the one write_settings fills.
    testing::FakeShell fresh(dir.path() / "data");
    fresh.states().manage(AppState{});
    fresh.states().manage(Reconnect{});
    fresh.states().manage(testing::idle_updater());
    write_settings(settings);
    run_setup(fresh);
    ASSERT_TRUE(fresh.fake_window("main")) << settings;
    EXPECT_EQ(fresh.fake_window("main")->urls.front(), "kestrane://kestrane.invalid/setup.html")
        << settings;
    EXPECT_TRUE(fresh.fake_window("main")->visible) << settings;
  }
}

TEST_F(SetupTest, NoDataDirectoryGivesDefaults) {
  testing::FakeShell homeless(std::nullopt);
  homeless.states().manage(AppState{});
  homeless.states().manage(Reconnect{});
  homeless.states().manage(testing::idle_updater());
  run_setup(homeless);
  ASSERT_TRUE(homeless.fake_window("main"));
  EXPECT_TRUE(homeless.fake_window("main")->visible);
}

TEST_F(SetupTest, PanelThatCannotBeCreatedFailsStartUp) {
  // Without its panel the start must end in an exception rather than carry on with no window.
  shell.refuse_windows = true;
  EXPECT_THROW(run_setup(shell), shell::StartError);
}

}  // namespace
}  // namespace kestrane
