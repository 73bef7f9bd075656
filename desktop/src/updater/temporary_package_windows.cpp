#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <sodium.h>

#include <memory>
#include <system_error>
#include <vector>

#include "shell/utf16.h"
#include "src/updater/temporary_package.h"

namespace kestrane::updater {

// Nothing is held: the folder's DACL keeps other users out, and the installer must be able to
// open the file once it is written.
struct TemporaryPackage::Hold {};

namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::system_category().message(static_cast<int>(::GetLastError()));
}

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (*this)
      ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  bool close_checked() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

struct LocalDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};
struct ViewDeleter {
  void operator()(const void* view) const { ::UnmapViewOfFile(view); }
};

// The SID of the user this process runs as, in its string form ("S-1-5-21-…").
std::optional<std::wstring> current_user_sid() {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return std::nullopt;
  const UniqueHandle token(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return std::nullopt;
  wchar_t* raw_text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &raw_text))
    return std::nullopt;
  const std::unique_ptr<wchar_t, LocalDeleter> text(raw_text);
  return std::wstring(text.get());
}

// A protected DACL that gives this user full access and nobody else any, inherited by the files
// made inside.
std::unique_ptr<void, LocalDeleter> owner_only_descriptor() {
  const auto sid = current_user_sid();
  if (!sid)
    return nullptr;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalDeleter>(descriptor);
}

// Makes `folder` (its parent must exist) with the owner-only DACL, or gives an existing one that
// DACL again, so that whatever the folder held before no other user can reach it.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
  const auto descriptor = owner_only_descriptor();
  if (!descriptor)
    return system_error("cannot describe a private folder");
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  if (::CreateDirectoryW(folder.c_str(), &attributes))
    return std::nullopt;
  if (::GetLastError() != ERROR_ALREADY_EXISTS)
    return system_error("cannot create " + shell::path_to_utf8(folder));
  // A link put in the folder's place would carry the DACL elsewhere: only a real folder is used.
  const DWORD found = ::GetFileAttributesW(folder.c_str());
  if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "not a private folder: " + shell::path_to_utf8(folder);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted))
    return system_error("cannot describe a private folder");
  const DWORD result =
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  if (result != ERROR_SUCCESS)
    return "cannot make " + shell::path_to_utf8(folder) +
           " private: " + std::system_category().message(static_cast<int>(result));
  return std::nullopt;
}

bool write_all(HANDLE file, const Package& package) {
  std::size_t written = 0;
  while (written < package.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(package.size() - written, 1 << 20));
    DWORD n = 0;
    if (!::WriteFile(file, package.data() + written, chunk, &n, nullptr) || n == 0)
      return false;
    written += n;
  }
  return true;
}

}  // namespace

std::string_view package_file_suffix() {
  return ".exe";
}

int TemporaryPackage::lock_fd() const {
  return -1;
}

TemporaryPackage::TemporaryPackage(std::filesystem::path folder) : folder_(std::move(folder)) {}

TemporaryPackage::~TemporaryPackage() {
  // An installer still running keeps its file; the next start's clean-up removes it.
  if (!path_.empty())
    ::DeleteFileW(shell::path_from_utf8(path_).c_str());
}

std::filesystem::path TemporaryPackage::default_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> base(raw);
  if (FAILED(result) || base == nullptr)
    return std::filesystem::temp_directory_path() / "app.kestrane.desktop" / "updates";
  return std::filesystem::path(base.get()) / "app.kestrane.desktop" / "updates";
}

std::optional<std::string> TemporaryPackage::create_locked(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(folder_.parent_path(), error);
  if (error)
    return "cannot create " + shell::path_to_utf8(folder_.parent_path()) + ": " + error.message();
  if (auto failure = make_private_folder(folder_))
    return failure;
  path_ = path;
  return std::nullopt;
}

std::optional<std::string> TemporaryPackage::write(const Package& package) {
  if (sodium_init() < 0)
    return std::string("the cryptography library cannot start");
  const std::filesystem::path path = folder_ / random_package_file_name();
  if (auto error = create_locked(shell::path_to_utf8(path)))
    return error;
  // CREATE_NEW fails on any file or link of that name; the file inherits the folder's DACL.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    path_.clear();
    return system_error("cannot create " + shell::path_to_utf8(path));
  }
  hold_ = std::make_unique<Hold>();
  if (!write_all(file.get(), package) || !::FlushFileBuffers(file.get()) || !file.close_checked())
    return system_error("cannot write " + shell::path_to_utf8(path));
  return std::nullopt;
}

std::optional<std::string> TemporaryPackage::verify(const UpdateDescriptor& update) const {
  const std::filesystem::path path = shell::path_from_utf8(path_);
  // Read-only sharing while the check runs: nothing can change the bytes under it.
  const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size))
    return system_error("cannot read " + path_);
  if (size.QuadPart == 0)
    return verify_update(update, {});
  const UniqueHandle mapping(
      ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping)
    return system_error("cannot read " + path_);
  const std::unique_ptr<const void, ViewDeleter> view(
      ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view)
    return system_error("cannot read " + path_);
  return verify_update(update, {static_cast<const std::uint8_t*>(view.get()),
                                static_cast<std::size_t>(size.QuadPart)});
}

void remove_leftover_packages(const std::filesystem::path& folder) {
  const std::wstring pattern = (folder / L"kestrane-update-*").wstring();
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const std::filesystem::path name(found.cFileName);
    std::string narrow;
    for (const wchar_t c : name.native()) {
      if (c >= 0x80) {
        narrow.clear();
        break;
      }
      narrow += static_cast<char>(c);
    }
    // A running installer's file refuses deletion, so only what is not in use goes.
    if (is_package_file_name(narrow))
      ::DeleteFileW((folder / name).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace kestrane::updater
