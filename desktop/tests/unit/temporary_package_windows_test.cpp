// The verified package on Windows: in a folder only this user may open, checked as written and
// removed afterwards; leftovers go at the next start unless an installer still runs from them.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/utf16.h"
#include "src/updater/temporary_package.h"
#include "tests/unit/outcome_text.h"
#include "tests/unit/signed_package_fixture.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

struct LocalDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// The folder's DACL as SDDL, and whether it is protected from inheritance.
std::pair<std::wstring, bool> folder_dacl(const fs::path& folder) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return {};
  }
  const std::unique_ptr<void, LocalDeleter> descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(raw, &control, &revision);
  wchar_t* text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::unique_ptr<wchar_t, LocalDeleter> owned(text);
  return {text ? text : L"", (control & SE_DACL_PROTECTED) != 0};
}

std::wstring user_sid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  const std::unique_ptr<wchar_t, LocalDeleter> owned(text);
  return text;
}

// Wine keeps no security descriptor of a folder (it shows one made from the Unix mode), so there
// the DACL cannot be read back.
bool keeps_folder_dacls() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

void expect_private(const fs::path& folder) {
  if (!keeps_folder_dacls()) {
    std::cout << "not checked under Wine: the DACL of " << shell::path_to_utf8(folder) << "\n";
    return;
  }
  const auto [dacl, is_protected] = folder_dacl(folder);
  EXPECT_TRUE(is_protected);
  EXPECT_EQ(dacl, L"D:P(A;OICI;FA;;;" + user_sid() + L")");
}

class TemporaryPackageTest : public testing::SignedPackageFixture {};

TEST_F(TemporaryPackageTest, PackageIsPrivateVerifiedAndRemoved) {
  const fs::path folder = dir.path() / "updates";
  // A folder left open to everyone gets the private DACL before the package goes in.
  fs::create_directory(folder);
  ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
  std::string path;
  {
    updater::TemporaryPackage file(folder);
    ASSERT_EQ(testing::failure_of(file.write(package)), std::nullopt);
    path = file.path();
    EXPECT_EQ(shell::path_from_utf8(path).parent_path(), folder);
    EXPECT_TRUE(updater::is_package_file_name(shell::path_from_utf8(path).filename().string()));
    EXPECT_TRUE(path.ends_with(".exe"));
    expect_private(folder);
    EXPECT_EQ(testing::failure_of(file.verify(update)), std::nullopt);

    // What the installer would read is checked, not what was meant to be written.
    std::ofstream(shell::path_from_utf8(path), std::ios::binary | std::ios::app) << "tail";
    EXPECT_NE(testing::failure_of(file.verify(update)), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(shell::path_from_utf8(path)));

  updater::TemporaryPackage nowhere(dir.path() / "missing" / "updates");
  ASSERT_EQ(testing::failure_of(nowhere.write(package)), std::nullopt);
  expect_private(dir.path() / "missing" / "updates");
}

// What a killed installation leaves is removed at the next start; nothing else is.
TEST_F(TemporaryPackageTest, LeftoversOfKilledInstallationsAreRemovedNothingElse) {
  const fs::path folder = dir.path();
  const auto own = [&](const std::string& h) { return folder / ("kestrane-update-" + h + ".exe"); };
  const auto make_file = [](const fs::path& path) { std::ofstream(path) << "left"; };
  make_file(own("0123456789abcdef01234567"));
  make_file(own("fedcba9876543210fedcba98"));
  fs::create_directory(own("bbbbbbbbbbbbbbbbbbbbbbbb"));
  // (Names differing in case only are one file here.)
  for (const char* name : {"kestrane-update-0123.exe", "kestrane-update-0123456789abcdef01234567",
                           "kestrane-update-0123456789abcdef01234567.deb", "settings.json"})
    make_file(folder / name);
  // An installer still running from its package holds the file.
  make_file(own("cccccccccccccccccccccccc"));
  const HANDLE running =
      ::CreateFileW(own("cccccccccccccccccccccccc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);

  updater::remove_leftover_packages(folder);
  ::CloseHandle(running);

  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    kept.insert(entry.path().filename().string());
  EXPECT_EQ(kept, (std::set<std::string>{
                      "kestrane-update-bbbbbbbbbbbbbbbbbbbbbbbb.exe",
                      "kestrane-update-cccccccccccccccccccccccc.exe", "kestrane-update-0123.exe",
                      "kestrane-update-0123456789abcdef01234567",
                      "kestrane-update-0123456789abcdef01234567.deb", "settings.json"}));
}

}  // namespace
}  // namespace kestrane
