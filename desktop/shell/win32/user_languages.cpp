/*
 * Reads the user's display languages from Windows in two calls, one for the size and one for the
 * names, then splits the block into UTF-8 strings in the same order.
 */
#include "shell/win32/user_languages.h"

#include <windows.h>

#include <string_view>

#include "shell/win32/wide_text.h"

namespace kestrane::shell::win32 {

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return {};
  // The size counts characters, including the nulls that end the names and the list.
  std::wstring buffer(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size))
    return {};
  // A list of names, each ended by a null, the list by one more.
  std::vector<std::string> names;
  std::wstring_view rest(buffer.data(), size);
  // For "fr-FR\0en-US\0\0" the first two rounds take fr-FR and en-US, and the third meets the
  // closing null and stops.
  while (!rest.empty() && rest.front() != L'\0') {
    const std::size_t end = rest.find(L'\0');
    const std::wstring_view name = rest.substr(0, end);
    if (auto utf8 = strict_utf8(name))
      names.push_back(std::move(*utf8));
    if (end == std::wstring_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace kestrane::shell::win32
