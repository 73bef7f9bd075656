#include "shell/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/data_dir.h"
#include "shell/unique_fd.h"

namespace kestrane::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "settings_store.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  fs::path file() const { return dir_ / "settings.json"; }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(SettingsStoreTest, UnusableFileLoadsAsEmptyStore) {
  const std::optional<std::string> cases[] = {
      std::nullopt, "", "{\"autostart\": tru", "[1, 2]", "42", "\"text\"", "null",
  };
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents.value_or("<missing file>"));
    fs::remove(file());
    if (contents) {
      write(file(), *contents);
    }
    SettingsStore store(file());
    store.load();
    EXPECT_EQ(store.get("autostart"), std::nullopt);

    // The store stays usable: what is set can be saved as an object.
    store.set("autostart", true);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(json::parse(read(file())), (json{{"autostart", true}}));
  }
}

// Files that crashed, hung or stopped the app at start or at its first save.
TEST_F(SettingsStoreTest, HostileFilesLoadAsEmptyStoreWithoutBlockingOrCrashingTheSave) {
  const std::string deep = "{\"x\":" + std::string(55000, '[') + std::string(55000, ']') + "}";
  const std::string big = "{\"x\": \"" + std::string((1 << 20) + 1, 'a') + "\"}";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"nested 55,000 deep", [&] { write(file(), deep); }},
      {"over 1 MiB", [&] { write(file(), big); }},
      {"a directory", [&] { fs::create_directory(file()); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"a symlink to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file());
    c.plant();
    SettingsStore store(file());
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
    if (fs::is_regular_file(fs::symlink_status(file()))) {
      ASSERT_TRUE(store.save());
      EXPECT_EQ(json::parse(read(file())), (json{{"size", "wide"}}));
    }
  }
}

TEST_F(SettingsStoreTest, ModestNestingOfUnknownMembersIsKept) {
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  write(file(), "{\"x\": " + nested + ", \"s\": \"" + std::string(200, '[') + "\"}");
  SettingsStore store(file());
  store.load();
  EXPECT_EQ(store.get("x"), json::parse(nested));
  EXPECT_EQ(store.get("s"), json(std::string(200, '[')));
}

TEST_F(SettingsStoreTest, LoadRemovesOnlyStaleTemporaryFilesOfItsOwn) {
  const fs::path outside = dir_ / "outside";
  write(outside, "keep");
  for (const char* name : {".settings.json.Ab3dE9", ".settings.json.000000", ".settings.json.AB",
                           ".settings.json.abc-ef", ".other.json.Ab3dE9", "settings.json.Ab3dE9"}) {
    write(dir_ / name, "{}");
  }
  fs::create_symlink(outside, dir_ / ".settings.json.Zz9Zz9");
  fs::create_directory(dir_ / ".settings.json.Dir123");

  SettingsStore store(file());
  store.load();
  EXPECT_EQ(entries(),
            (std::vector<std::string>{".other.json.Ab3dE9", ".settings.json.AB",
                                      ".settings.json.Dir123", ".settings.json.Zz9Zz9",
                                      ".settings.json.abc-ef", "outside", "settings.json.Ab3dE9"}));
  EXPECT_EQ(read(outside), "keep");
}

TEST_F(SettingsStoreTest, GetReturnsValuesAsStoredWhateverTheirType) {
  write(file(), R"({"autostart": "yes", "zoom": [1], "server": {"url": 5}})");
  SettingsStore store(file());
  store.load();
  EXPECT_EQ(store.get("autostart"), json("yes"));
  EXPECT_EQ(store.get("zoom"), json::array({1}));
  EXPECT_EQ(store.get("server"), (json{{"url", 5}}));
  EXPECT_EQ(store.get("missing"), std::nullopt);
}

TEST_F(SettingsStoreTest, UnknownMembersSurviveSetAndSave) {
  write(file(), R"({"from_newer_version": {"a": [1, 2]}, "autostart": false})");
  SettingsStore store(file());
  store.load();
  store.set("autostart", true);
  store.set("server_url", "http://127.0.0.1:8123");
  ASSERT_TRUE(store.save());

  const json expected = {{"from_newer_version", {{"a", {1, 2}}}},
                         {"autostart", true},
                         {"server_url", "http://127.0.0.1:8123"}};
  EXPECT_EQ(json::parse(read(file())), expected);

  SettingsStore reloaded(file());
  reloaded.load();
  EXPECT_EQ(reloaded.get("from_newer_version"), expected["from_newer_version"]);
}

TEST_F(SettingsStoreTest, SaveWritesTwoSpacePrettyJson) {
  SettingsStore store(file());
  store.set("autostart", true);
  store.set("window", json{{"width", 400}});
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read(file()),
            "{\n"
            "  \"autostart\": true,\n"
            "  \"window\": {\n"
            "    \"width\": 400\n"
            "  }\n"
            "}");
}

TEST_F(SettingsStoreTest, SaveCreatesMissingDirectories) {
  const fs::path nested = dir_ / "a" / "b" / "settings.json";
  SettingsStore store(nested);
  store.load();
  store.set("autostart", true);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(json::parse(read(nested)), (json{{"autostart", true}}));
  EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, SaveReplacesTheFileByRenameLeavingNoTemporaryFile) {
  write(file(), R"({"autostart": false})");
  const fs::path old_inode = dir_ / "old_inode";
  fs::create_hard_link(file(), old_inode);

  SettingsStore store(file());
  store.load();
  store.set("autostart", true);
  ASSERT_TRUE(store.save());

  // Writing in place would have changed the shared inode too.
  EXPECT_EQ(read(old_inode), R"({"autostart": false})");
  EXPECT_EQ(json::parse(read(file())), (json{{"autostart", true}}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"old_inode", "settings.json"}));
}

TEST_F(SettingsStoreTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "directory permissions do not restrict root";
  }
  write(file(), R"({"autostart": false})");
  SettingsStore store(file());
  store.load();
  store.set("autostart", true);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_FALSE(store.save());

  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(read(file()), R"({"autostart": false})");
  EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsStoreTest, SaveFailsWhenTheFileCannotBePlaced) {
  // A regular file where the directory should be.
  write(dir_ / "blocker", "x");
  SettingsStore under_file(dir_ / "blocker" / "settings.json");
  under_file.set("autostart", true);
  EXPECT_FALSE(under_file.save());

  // A directory where the file should be: the rename fails and the temporary file is removed.
  fs::create_directory(file());
  SettingsStore onto_directory(file());
  onto_directory.set("autostart", true);
  EXPECT_FALSE(onto_directory.save());
  EXPECT_EQ(entries(), (std::vector<std::string>{"blocker", "settings.json"}));
  EXPECT_TRUE(fs::is_directory(file()));
}

// Every writer counts up its own member and saves after each step. A reader watching the file
// must only ever see whole files, and no member may go back: an older snapshot landing after a
// newer one would show up as a count that drops.
TEST_F(SettingsStoreTest, ConcurrentSavesNeverLandOutOfOrder) {
  SettingsStore store(file());
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> writing{true};
  std::string first_problem;  // written by the reader only, read after it joined

  std::thread reader([&] {
    std::map<std::string, int> highest;
    while (writing.load() && first_problem.empty()) {
      std::ifstream in(file(), std::ios::binary);
      if (!in) {
        continue;
      }
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const json seen = json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (!seen.is_object()) {
        first_problem = "partial file: " + text;
        break;
      }
      for (const auto& [key, value] : seen.items()) {
        const int count = value.get<int>();
        if (count < highest[key]) {
          first_problem = key + " went back from " + std::to_string(highest[key]) + " to " +
                          std::to_string(count);
        }
        highest[key] = std::max(highest[key], count);
      }
    }
  });

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (int round = 1; round <= kRounds; ++round) {
        store.set("writer" + std::to_string(w), round);
        static_cast<void>(store.save());  // the reader judges what reached the file
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  writing = false;
  reader.join();

  EXPECT_EQ(first_problem, "");
  json expected = json::object();
  for (int w = 0; w < kWriters; ++w) {
    expected["writer" + std::to_string(w)] = kRounds;
  }
  EXPECT_EQ(json::parse(read(file())), expected);
  EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsStoreTest, RegistryOpensEachFileOnceAndKeepsTheStore) {
  write(file(), R"({"autostart": true})");
  SettingsStores stores(dir_);

  SettingsStore* first = stores.settings();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path(), file());
  EXPECT_EQ(first->get("autostart"), json(true));

  first->set("zoom", 2);
  write(file(), R"({"autostart": false})");

  SettingsStore* second = stores.open("settings.json");
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->get("autostart"), json(true));
  EXPECT_EQ(second->get("zoom"), json(2));

  SettingsStore* other = stores.open("other.json");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
}

TEST(SettingsStoresTest, NoDataDirectoryGivesNoStore) {
  SettingsStores stores(std::nullopt);
  EXPECT_EQ(stores.settings(), nullptr);
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { apply(old_); }

 private:
  void apply(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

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
    SettingsStores stores;
    EXPECT_EQ(stores.settings(), nullptr);
  }
  const ScopedEnv home("HOME", "/nonexistent-home");
  SettingsStores stores;
  SettingsStore* store = stores.settings();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->path(), "/nonexistent-home/.local/share/app.kestrane.desktop/settings.json");
  EXPECT_EQ(store->get("autostart"), std::nullopt);
}

}  // namespace
}  // namespace kestrane::shell
