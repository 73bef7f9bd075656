/*
 * Asks Windows for the message of an error code and tidies it so that it can end a longer line.
 * The result is never empty.
 */
#include "shell/win32/system_error.h"

#include "shell/utf16.h"

#include <windows.h>

#include <memory>

namespace kestrane::shell::win32 {

std::string system_error_text(unsigned long code) {
  struct LocalFreeDeleter {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
  };
  wchar_t* raw = nullptr;
  // Windows allocates the buffer and stores its address in raw, hence the cast; LocalFree has to
  // release it. Inserts such as %1 stay as text, since no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(raw);
  std::string text = length ? to_utf8(std::wstring_view(raw, length)) : "";
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty())
    text = "system error " + std::to_string(code);
  return text;
}

}  // namespace kestrane::shell::win32
