/*
 * Each conversion calls Windows twice, first to measure and then to fill a string of exactly that
 * size; the path functions reuse them because a native Windows path is already UTF-16.
 */
#include <windows.h>

#include <climits>

#include "shell/utf16.h"

namespace kestrane::shell {

std::wstring to_utf16(std::string_view utf8) {
  // The Windows call takes an int length and rejects zero, so both cases return early with an
  // empty string.
  if (utf8.empty() || utf8.size() > INT_MAX) {
    return {};
  }
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) {
    return {};
  }
  const int length = static_cast<int>(utf16.size());
  // Passing the length means no terminator is counted. The last two arguments must be null for
  // CP_UTF8.
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return to_utf8(path.native());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(to_utf16(utf8));
}

}  // namespace kestrane::shell
