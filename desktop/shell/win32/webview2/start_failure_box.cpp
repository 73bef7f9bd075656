/*
 * Shows the failure text as UTF-16 in a box without an owner, so no window of the program need
 * exist. The flags bring it in front of other windows.
 */
#include "shell/win32/webview2/start_failure_box.h"
#include "shell/utf16.h"

#include <windows.h>

#include "shell/win32/webview2/co_task_string.h"
#include "shell/win32/webview2/start_failure_text.h"

namespace kestrane::shell::win32::webview2 {

void show_start_failure(std::string_view error) {
  const std::wstring text = to_utf16(start_failure_box_text(error));
  MessageBoxW(nullptr, text.c_str(), L"Kestrane Desktop",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace kestrane::shell::win32::webview2
