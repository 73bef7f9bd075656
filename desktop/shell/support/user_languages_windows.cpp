#include <windows.h>

#include "shell/support/user_languages.h"
#include "shell/utf16.h"

namespace kestrane::shell {

std::vector<std::string> user_preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return {};
  }
  // A list of names, each ended by a null character, and the list by one more.
  std::wstring buffer(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
    return {};
  }
  buffer.resize(size);
  std::vector<std::string> languages;
  for (std::size_t start = 0; start < buffer.size();) {
    const std::size_t end = buffer.find(L'\0', start);
    if (end == std::wstring::npos || end == start) {
      break;
    }
    languages.push_back(to_utf8(std::wstring_view(buffer).substr(start, end - start)));
    start = end + 1;
  }
  return languages;
}

}  // namespace kestrane::shell
