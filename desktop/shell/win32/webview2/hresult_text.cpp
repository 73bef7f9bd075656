/*
 * Writes the code as 0x and eight zero-padded hex digits: ten characters, well inside the buffer.
 */
#include "shell/win32/webview2/hresult_text.h"

#include <cstdio>

namespace kestrane::shell::win32::webview2 {

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

}  // namespace kestrane::shell::win32::webview2
