// The settings store's POSIX forms: FIFOs, symbolic links, directory permissions and the XDG
// data folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/settings_store.h"
#include "shell/support/data_dir.h"
#include "shell/unique_fd.h"
#include "tests/unit/settings_store_fixture.h"

namespace kestrane::shell {
namespace {

using nlohmann::json;
// Whatever is planted, the outcome must be the same: load returns in time, "x" is absent, and the
// store still takes new values.
TEST_F(SettingsStoreTest, HostileFilesLoadAsEmptyStoreWithoutBlockingOrCrashingTheSave) {
  // Valid JSON of 110,006 bytes, far below the 1 MiB of the next case, so depth alone is what
  // makes it unusable.
  const std::string deep = "{\"x\":" + std::string(55000, '[') + std::string(55000, ']') + "}";
  // The value alone is 1,048,577 characters, one more than 1 MiB, and the JSON is valid, so only
  // the size can keep "x" from loading.
  const std::string big = "{\"x\": \"" + std::string((1 << 20) + 1, 'a') + "\"}";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  // The lambdas run later, inside the loop, once the path has been cleared. An ASSERT in one of
  // them returns from that lambda alone, so a failed mkfifo is recorded but does not end the test.
  const Case cases[] = {
      {"nested 55,000 deep", [&] { write(file(), deep); }},
      {"over 1 MiB", [&] { write(file(), big); }},
      {"a directory", [&] { fs::create_directory(file()); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"a symlink to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mkfifo and create_symlink fail on a name that is taken, so what the previous case left must
    // go first. For a link this removes the link, not its target.
    fs::remove_all(file());
    c.plant();
    SettingsStore store(file());
    // Opening a FIFO without a writer can block, and /dev/zero never ends, so load gets its own
    // thread and a time limit. Without launch::async the call could be deferred, and wait_for
    // would then never report ready.
    auto loaded = std::async(std::launch::async, [&] { store.load(); });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let a reader stuck on the FIFO go before failing.
      UniqueFd writer(::open(file().c_str(), O_WRONLY | O_NONBLOCK));
      loaded.wait();
      ADD_FAILURE() << "load blocked";
      continue;
    }
    EXPECT_FALSE(store.get("x").has_value());
    store.set("size", "wide");
    // symlink_status does not follow links. Of what was planted, only the two regular files go on
    // to a save; the directory, the FIFO and the link stop after set.
    if (fs::is_regular_file(fs::symlink_status(file()))) {
      ASSERT_TRUE(store.save());
      EXPECT_EQ(json::parse(read(file())), (json{{"size", "wide"}}));
    }
  }
}

// A leftover is removed when it is a regular file named with a dot, the store's own file name,
// another dot and six letters or digits. "AB" is too short, "abc-ef" has a hyphen, ".other.json"
// belongs to another store, and the last name lacks the leading dot.
TEST_F(SettingsStoreTest, LoadRemovesOnlyStaleTemporaryFilesOfItsOwn) {
  const fs::path outside = dir_ / "outside";
  write(outside, "keep");
  for (const char* name : {".settings.json.Ab3dE9", ".settings.json.000000", ".settings.json.AB",
                           ".settings.json.abc-ef", ".other.json.Ab3dE9", "settings.json.Ab3dE9"}) {
    write(dir_ / name, "{}");
  }
  // This link and the directory below have names that fit the pattern, so it is their kind that
  // must spare them.
  fs::create_symlink(outside, dir_ / ".settings.json.Zz9Zz9");
  fs::create_directory(dir_ / ".settings.json.Dir123");

  // There is no settings.json here: the clean-up must happen even when there is nothing to load.
  SettingsStore store(file());
  store.load();
  EXPECT_EQ(entries(),
            (std::vector<std::string>{".other.json.Ab3dE9", ".settings.json.AB",
                                      ".settings.json.Dir123", ".settings.json.Zz9Zz9",
                                      ".settings.json.abc-ef", "outside", "settings.json.Ab3dE9"}));
  EXPECT_EQ(read(outside), "keep");
}

TEST_F(SettingsStoreTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "directory permissions do not restrict root";
  }
  write(file(), R"({"autostart": false})");
  SettingsStore store(file());
  store.load();
  store.set("autostart", true);
  // Without write permission the old file can still be read, but no name can be created, renamed
  // or removed in the folder.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);

  // EXPECT, not ASSERT: returning early would leave the folder without write permission.
  EXPECT_FALSE(store.save());

  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(read(file()), R"({"autostart": false})");
  EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsStoreTest, SavedFileIsTheOwnersOnly) {
  const fs::path nested = dir_ / "a" / "b" / "settings.json";
  SettingsStore store(nested);
  store.set("autostart", true);
  ASSERT_TRUE(store.save());
  // The mask leaves the nine read, write and execute bits, which must be exactly 0600. A file
  // created as 0666 under the common umask 022 would have 0644 and fail here.
  EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // The value is copied because the pointer from getenv may no longer hold once apply changes
      // the variable.
      old_ = old;
    }
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // An empty old_ means the variable was not set before, so it is unset again rather than left as
  // an empty string.
  ~ScopedEnv() { apply(old_); }

 private:
  // An empty string and no value are different: the first sets the variable to "", the second
  // removes it. The tables below use both.
  void apply(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// XDG_DATA_HOME counts only when it is an absolute path. Unset, empty or relative, it gives way to
// HOME plus .local/share, and when HOME is no absolute path either there is no folder at all.
TEST(AppDataDirTest, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/xdg/data", "/home/u", "/xdg/data/app.kestrane.desktop"},
      {"/xdg/data", std::nullopt, "/xdg/data/app.kestrane.desktop"},
      {std::nullopt, "/home/u", "/home/u/.local/share/app.kestrane.desktop"},
      {"", "/home/u", "/home/u/.local/share/app.kestrane.desktop"},
      {"relative/data", "/home/u", "/home/u/.local/share/app.kestrane.desktop"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"relative/data", "relative/home", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("XDG_DATA_HOME=" + c.xdg_data_home.value_or("<unset>") +
                 " HOME=" + c.home.value_or("<unset>"));
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_data_dir(kApplicationId), c.expected);
  }
}

// The same rules as for the data folder, with .cache under HOME as the fallback.
TEST(AppDataDirTest, CacheFollowsXdgCacheHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/xdg/cache", "/home/u", "/xdg/cache/app.kestrane.desktop"},
      {std::nullopt, "/home/u", "/home/u/.cache/app.kestrane.desktop"},
      {"", "/home/u", "/home/u/.cache/app.kestrane.desktop"},
      {"relative/cache", "/home/u", "/home/u/.cache/app.kestrane.desktop"},
      {"relative/cache", "relative/home", std::nullopt},
  };
  // The data directory's variable has no say over the cache.
  const ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
  for (const auto& c : cases) {
    SCOPED_TRACE("XDG_CACHE_HOME=" + c.xdg_cache_home.value_or("<unset>") +
                 " HOME=" + c.home.value_or("<unset>"));
    const ScopedEnv xdg("XDG_CACHE_HOME", c.xdg_cache_home);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_cache_dir(kApplicationId), c.expected);
  }
}

TEST(AppDataDirTest, DefaultRegistryUsesTheApplicationDataDirectory) {
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  {
    const ScopedEnv home("HOME", std::nullopt);
    // Each registry is built while its own HOME is in force, so the result does not depend on when
    // it looks the folder up.
    SettingsStores stores;
    EXPECT_EQ(stores.settings(), nullptr);
  }
  const ScopedEnv home("HOME", "/nonexistent-home");
  SettingsStores stores;
  SettingsStore* store = stores.settings();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->path(), "/nonexistent-home/.local/share/app.kestrane.desktop/settings.json");
  // The folder does not exist, yet the store is handed out and simply has no values.
  EXPECT_EQ(store->get("autostart"), std::nullopt);
}

}  // namespace
}  // namespace kestrane::shell
