// The settings store's Windows forms: a replace that fails, the clean-up of what a cut-short save
// left, files that are not settings, and the roaming application data folder.
#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/settings_store.h"
#include "shell/support/data_dir.h"
#include "tests/unit/settings_store_fixture.h"

namespace kestrane::shell {
namespace {

using nlohmann::json;

// Another program holding the settings file open without letting it be deleted or renamed over:
// the replace must fail, and fail cleanly.
TEST_F(SettingsStoreTest, SaveThatCannotReplaceKeepsTheOldFileAndRemovesItsTemporary) {
  write(file(), R"({"autostart": false})");
  SettingsStore store(file());
  store.load();
  store.set("autostart", true);
  {
    const HANDLE held = ::CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(store.save());
    ::CloseHandle(held);
  }
  EXPECT_EQ(read(file()), R"({"autostart": false})");
  EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));

  // Once the file is free again the next save lands.
  ASSERT_TRUE(store.save());
  EXPECT_EQ(json::parse(read(file())), (json{{"autostart", true}}));
}

TEST_F(SettingsStoreTest, LoadRemovesOnlyStaleTemporaryFilesOfItsOwn) {
  for (const char* name : {".settings.json.Ab3dE9", ".settings.json.000000", ".settings.json.AB",
                           ".settings.json.abc-ef", ".other.json.Ab3dE9", "settings.json.Ab3dE9"}) {
    write(dir_ / name, "{}");
  }
  fs::create_directory(dir_ / ".settings.json.Dir123");
  write(dir_ / ".settings.json.Dir123" / "inside", "keep");

  SettingsStore store(file());
  store.load();
  EXPECT_EQ(entries(), (std::vector<std::string>{".other.json.Ab3dE9", ".settings.json.AB",
                                                 ".settings.json.Dir123", ".settings.json.abc-ef",
                                                 "settings.json.Ab3dE9"}));
  EXPECT_EQ(read(dir_ / ".settings.json.Dir123" / "inside"), "keep");
}

TEST_F(SettingsStoreTest, WhatIsNoSettingsFileLoadsAsEmptyStore) {
  const std::string big = "{\"x\": \"" + std::string((1 << 20) + 1, 'a') + "\"}";
  struct Case {
    const char* name;
    fs::path path;
    std::string text;
  };
  // A device name opens the device, not a file of that name.
  const Case cases[] = {
      {"over 1 MiB", file(), big},
      {"the NUL device", "NUL", ""},
      {"a console", "CONIN$", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.text.empty()) {
      write(c.path, c.text);
    }
    SettingsStore store(c.path);
    store.load();
    EXPECT_FALSE(store.get("x").has_value());
  }
}

TEST(AppDataDirTest, IsTheApplicationsFolderInTheRoamingApplicationData) {
  wchar_t* raw = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw)));
  const fs::path roaming(raw);
  ::CoTaskMemFree(raw);

  EXPECT_EQ(app_data_dir(kApplicationId), roaming / "app.kestrane.desktop");
  SettingsStores stores;
  ASSERT_NE(stores.settings(), nullptr);
  EXPECT_EQ(stores.settings()->path(), roaming / "app.kestrane.desktop" / "settings.json");
}

}  // namespace
}  // namespace kestrane::shell
