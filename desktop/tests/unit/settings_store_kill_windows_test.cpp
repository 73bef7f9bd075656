// A writer of the settings file killed in the middle of its saves, as Windows ends a program at
// shutdown or from the Task Manager: the file it leaves is whole, one of the versions it wrote,
// and nothing of the cut-short save stays after the next load.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/settings_store.h"
#include "shell/utf16.h"
#include "tests/unit/settings_store_fixture.h"

namespace kestrane::shell {
namespace {

constexpr wchar_t kFileVariable[] = L"KESTRANE_TEST_SAVE_FILE";
constexpr char kWriterTest[] = "SettingsStoreWriter.DISABLED_SavesUntilKilled";

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE)
      ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Run only as the child of the test below, which names the file and ends it.
TEST(SettingsStoreWriter, DISABLED_SavesUntilKilled) {
  std::vector<wchar_t> path(MAX_PATH * 4);
  ASSERT_NE(::GetEnvironmentVariableW(kFileVariable, path.data(), static_cast<DWORD>(path.size())),
            0u);
  SettingsStore store{std::filesystem::path(path.data())};
  store.load();
  // A large value keeps each save long enough for the kill to land inside one.
  store.set("padding", std::string(256 * 1024, 'x'));
  for (long count = 1;; ++count) {
    store.set("count", count);
    static_cast<void>(store.save());  // a failed save is retried by the next one
  }
}

// The count the file holds now, or nothing while it is missing or being replaced.
std::optional<long> count_in(const std::filesystem::path& file) {
  SettingsStore reader(file);
  reader.load();
  const auto count = reader.get("count");
  if (!count || !count->is_number_integer())
    return std::nullopt;
  return count->get<long>();
}

// Waits, on the folder's change notifications, until the file holds a count of at least `least`.
bool wait_for_count(const std::filesystem::path& file, long least) {
  const OwnedHandle change(::FindFirstChangeNotificationW(
      file.parent_path().c_str(), FALSE,
      FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE));
  if (change.get() == INVALID_HANDLE_VALUE)
    return false;
  for (;;) {
    if (const auto count = count_in(file); count && *count >= least)
      return true;
    if (::WaitForSingleObject(change.get(), 60'000) != WAIT_OBJECT_0)
      return false;
    ::FindNextChangeNotification(change.get());
  }
}

TEST_F(SettingsStoreTest, AWriterKilledInTheMiddleOfItsSavesLeavesAWholeFile) {
  std::vector<wchar_t> self(MAX_PATH * 4);
  ASSERT_NE(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())), 0u);
  ASSERT_TRUE(::SetEnvironmentVariableW(kFileVariable, file().c_str()));
  long seen = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::wstring line = L"\"" + std::wstring(self.data()) +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                        to_utf16(kWriterTest);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(self.data(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started));
    const OwnedHandle process(started.hProcess);
    const OwnedHandle thread(started.hThread);
    // A few saves in, so that the kill comes while saves follow each other.
    const bool saving = wait_for_count(file(), seen + 3);
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    ASSERT_TRUE(saving) << "the writer saved nothing";

    const auto count = count_in(file());
    ASSERT_TRUE(count) << "the file the writer left is not a whole settings file";
    EXPECT_GE(*count, 1);
    seen = *count;
    EXPECT_EQ(entries(), (std::vector<std::string>{"settings.json"}));
  }
  ::SetEnvironmentVariableW(kFileVariable, nullptr);
}

}  // namespace
}  // namespace kestrane::shell
