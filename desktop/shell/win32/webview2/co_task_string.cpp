/*
 * Gives the held text as UTF-8, with a null pointer read as empty.
 */
#include "shell/win32/webview2/co_task_string.h"

#include "shell/utf16.h"

namespace kestrane::shell::win32::webview2 {

std::string CoTaskString::utf8() const {
  return text_ ? to_utf8(text_) : std::string();
}

}  // namespace kestrane::shell::win32::webview2
