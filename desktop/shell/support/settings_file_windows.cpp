#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#include "shell/support/settings_file.h"
#include "shell/support/settings_temporary.h"
#include "shell/support/win32_handle.h"

namespace kestrane::shell {
namespace {

using std::unexpected;

std::string last_error_text(std::string_view what) {
  return std::string(what) + ": " +
         std::system_category().message(static_cast<int>(::GetLastError()));
}

std::wstring random_suffix() {
  static constexpr wchar_t kAlphabet[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
  std::wstring suffix;
  for (std::size_t i = 0; i < kSettingsTemporarySuffixLength; ++i) {
    suffix += kAlphabet[pick(source)];
  }
  return suffix;
}

// A new file of a fresh temporary name beside `file`, opened for writing by this handle alone.
// The folder is the user's own, so the file inherits a DACL that admits this user only.
std::pair<UniqueHandle, std::filesystem::path> create_temporary(
    const std::filesystem::path& directory, const std::filesystem::path& file) {
  const std::wstring prefix = std::filesystem::path(settings_temporary_prefix(file)).wstring();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate = directory / (prefix + random_suffix());
    UniqueHandle handle(::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle) {
      return {std::move(handle), std::move(candidate)};
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  return {UniqueHandle(), std::filesystem::path()};
}

bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

// One rename on the same volume: a reader sees the old file or the new one; write-through returns
// only once the move is on the disk. A program that has the file open without sharing its
// deletion (most readers: an editor, a backup or virus scanner, a plain fopen) makes the move
// fail for as long as it holds it, which is usually moments: the move is tried again for about
// half a second before the save fails.
bool move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr DWORD kMostPauseMs = 8;
  constexpr DWORD kAllPausesMs = 500;
  DWORD pause_ms = 1;
  for (DWORD paused_ms = 0;;
       paused_ms += pause_ms, pause_ms = std::min(pause_ms * 2, kMostPauseMs)) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    // A folder in the file's place stays there: only a file held open is waited for.
    const DWORD target = ::GetFileAttributesW(to.c_str());
    const bool busy = (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) &&
                      target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!busy || paused_ms >= kAllPausesMs) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(pause_ms);
  }
}

}  // namespace

void remove_stale_settings_temporaries(const std::filesystem::path& file) {
  const std::filesystem::path directory = file.parent_path().empty() ? "." : file.parent_path();
  const std::wstring pattern =
      (directory / (std::filesystem::path(settings_temporary_prefix(file)).wstring() + L"*"))
          .wstring();
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    // A link (a reparse point) or a folder of the same name is not ours to remove.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::wstring name(found.cFileName);
    // The pattern is ASCII; a name with any other character is not one of ours.
    std::string narrow;
    for (const wchar_t c : name) {
      if (c >= 0x80) {
        narrow.clear();
        break;
      }
      narrow += static_cast<char>(c);
    }
    if (!narrow.empty() && is_settings_temporary_of(file, narrow)) {
      ::DeleteFileW((directory / name).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

std::optional<std::string> read_settings_file(const std::filesystem::path& file) {
  // Only a file on a disk reads as settings: a pipe, a console or a device is refused before a
  // byte is read, and a folder does not open without backup semantics.
  const UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > kMaxSettingsFileSize) {
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof(buffer), &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer, n);
    // The file may grow after its size was read.
    if (text.size() > kMaxSettingsFileSize) {
      return std::nullopt;
    }
  }
}

std::expected<SettingsTemporary, std::string> write_settings_temporary(
    const std::filesystem::path& directory, const std::filesystem::path& file,
    std::string_view contents) {
  auto [handle, path] = create_temporary(directory, file);
  if (!handle) {
    return unexpected(last_error_text("cannot create a temporary file"));
  }
  SettingsTemporary temporary(std::move(path));
  if (!write_all(handle.get(), contents) || !::FlushFileBuffers(handle.get()) ||
      !handle.close_checked()) {
    return unexpected(last_error_text("cannot write the temporary file"));
  }
  return temporary;
}

Outcome move_settings_temporary(const SettingsTemporary& temporary,
                                const std::filesystem::path& file) {
  if (!move_into_place(temporary.path(), file)) {
    return unexpected(last_error_text("cannot replace the settings file"));
  }
  return {};
}

}  // namespace kestrane::shell
