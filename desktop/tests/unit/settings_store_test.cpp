/*
 * Puts JSON files into a folder and checks what a store makes of them in memory and what it writes
 * back. The usual path is to write a file, build a SettingsStore on it, load, get or set, save,
 * and then read the file without the store's help. set changes memory only; save replaces the
 * whole file, so members must have been loaded to survive it. One test has many threads share a
 * store, and the last two check how SettingsStores hands stores out.
 */
#include "shell/settings_store.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/settings_store_fixture.h"

namespace kestrane::shell {
namespace {

using nlohmann::json;

TEST_F(SettingsStoreTest, UnusableFileLoadsAsEmptyStore) {
  // No value stands for a missing file and "" for an empty one. The third text is cut short; the
  // last four are valid JSON whose top level is not an object.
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
    // Parsed before comparing, so that the layout of the text does not matter here.
    EXPECT_EQ(json::parse(read(file())), (json{{"autostart", true}}));
  }
}

// Files that crashed, hung or stopped the app at start or at its first save.
TEST_F(SettingsStoreTest, ModestNestingOfUnknownMembersIsKept) {
  // Sixty levels, one more with the enclosing object, are ordinary data and must load in full; the
  // guard against extreme depth may not reach down this far.
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  // The 200 brackets in "s" are text, not nesting. A depth check that counted brackets without
  // regard to quotes would refuse this file.
  write(file(), "{\"x\": " + nested + ", \"s\": \"" + std::string(200, '[') + "\"}");
  SettingsStore store(file());
  store.load();
  EXPECT_EQ(store.get("x"), json::parse(nested));
  EXPECT_EQ(store.get("s"), json(std::string(200, '[')));
}

// get neither converts nor checks: an "autostart" of "yes" comes back as that string, so the
// caller has to test the type. Only an absent member gives no value.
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

  // The library turns a braced list of pairs that begin with strings into an object and {1, 2}
  // into an array, so the first member is {"a": [1, 2]}.
  const json expected = {{"from_newer_version", {{"a", {1, 2}}}},
                         {"autostart", true},
                         {"server_url", "http://127.0.0.1:8123"}};
  EXPECT_EQ(json::parse(read(file())), expected);

  // A second store shows that the member went through the file and was not just kept in the first
  // one's memory.
  SettingsStore reloaded(file());
  reloaded.load();
  EXPECT_EQ(reloaded.get("from_newer_version"), expected["from_newer_version"]);
}

TEST_F(SettingsStoreTest, SaveWritesTwoSpacePrettyJson) {
  SettingsStore store(file());
  store.set("autostart", true);
  store.set("window", json{{"width", 400}});
  ASSERT_TRUE(store.save());
  // Compared as raw text, so indentation, line breaks and the missing newline after the last brace
  // are all fixed by this test.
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
  // Loading from folders that do not exist is no error; the save below has to create both "a" and
  // "b".
  store.load();
  store.set("autostart", true);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(json::parse(read(nested)), (json{{"autostart", true}}));
}

TEST_F(SettingsStoreTest, SaveReplacesTheFileByRenameLeavingNoTemporaryFile) {
  write(file(), R"({"autostart": false})");
  const fs::path old_inode = dir_ / "old_inode";
  // The link gives the old contents a second name, which keeps them readable after settings.json
  // has come to stand for another file.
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

TEST_F(SettingsStoreTest, SaveFailsWhenTheFileCannotBePlaced) {
  // A regular file where the directory should be.
  write(dir_ / "blocker", "x");
  // The parent of this path is a regular file, so it can't be created as a folder. The failure
  // must come back as false, not as an exception.
  SettingsStore under_file(dir_ / "blocker" / "settings.json");
  under_file.set("autostart", true);
  EXPECT_FALSE(under_file.save());

  // A directory where the file should be: the rename fails and the temporary file is removed.
  fs::create_directory(file());
  SettingsStore onto_directory(file());
  onto_directory.set("autostart", true);
  EXPECT_FALSE(onto_directory.save());
  // A temporary file left by the failed rename would show up as a third entry.
  EXPECT_EQ(entries(), (std::vector<std::string>{"blocker", "settings.json"}));
  EXPECT_TRUE(fs::is_directory(file()));
}

// Every writer counts up its own member and saves after each step. A reader watching the file
// must only ever see whole files, and no member may go back: an older snapshot landing after a
// newer one would show up as a count that drops.
TEST_F(SettingsStoreTest, ConcurrentSavesNeverLandOutOfOrder) {
  SettingsStore store(file());
  // Together 320 saves, eight threads at a time, against one store.
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> writing{true};
  std::string first_problem;  // written by the reader only, read after it joined

  // The reader opens the file itself instead of asking the store, so it sees what any other
  // process would see.
  std::thread reader([&] {
    std::map<std::string, int> highest;
    while (writing.load() && first_problem.empty()) {
      std::ifstream in(file(), std::ios::binary);
      // Until the first save lands there is no file, which is no problem to report.
      if (!in) {
        continue;
      }
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // Bad text gives a discarded value, which is no object, and so is reported below. An
      // exception leaving the thread's function would end the whole test program.
      const json seen = json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (!seen.is_object()) {
        first_problem = "partial file: " + text;
        break;
      }
      for (const auto& [key, value] : seen.items()) {
        const int count = value.get<int>();
        // A member seen for the first time starts from 0. After 7, another 7 is fine, since the
        // same file may be read twice, but a 5 is reported.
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
    // The store is shared by reference, while w is copied because the loop goes on changing it.
    // Each thread writes its own member, so that count can only rise.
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
  // The flag falls only after all writers have joined, and first_problem is read only after the
  // reader has, which makes that plain string safe to share.
  writing = false;
  reader.join();

  EXPECT_EQ(first_problem, "");
  json expected = json::object();
  for (int w = 0; w < kWriters; ++w) {
    expected["writer" + std::to_string(w)] = kRounds;
  }
  // Whichever save lands last must carry the final 40 of all eight writers, not just its own.
  EXPECT_EQ(json::parse(read(file())), expected);
  EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsStoreTest, RegistryOpensEachFileOnceAndKeepsTheStore) {
  write(file(), R"({"autostart": true})");
  SettingsStores stores(dir_);

  SettingsStore* first = stores.settings();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path(), file());
  // The registry hands the store out already loaded; no call to load is needed.
  EXPECT_EQ(first->get("autostart"), json(true));

  first->set("zoom", 2);
  // The file changes behind the registry's back. Asking again must give the same store, still
  // holding true and the unsaved zoom, instead of a fresh one read from disk.
  write(file(), R"({"autostart": false})");

  SettingsStore* second = stores.open("settings.json");
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->get("autostart"), json(true));
  EXPECT_EQ(second->get("zoom"), json(2));

  SettingsStore* other = stores.open("other.json");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
}

// Without a folder the result is a null pointer, which callers have to check for.
TEST(SettingsStoresTest, NoDataDirectoryGivesNoStore) {
  SettingsStores stores(std::nullopt);
  EXPECT_EQ(stores.settings(), nullptr);
}

}  // namespace
}  // namespace kestrane::shell
