#pragma once

#include <windows.h>

#include "shell/win32/handles.h"

namespace kestrane::shell::win32 {

// An object that answers the messages of one window it created.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The window classes of this program; each is registered on its first use.
enum class WindowKind {
  messages,  // message-only: work posted to the main thread, timers, hot keys
  hidden,    // a top-level window never shown: the tray icon's and its menu's owner
  framed,    // an ordinary window
  panel,     // a borderless window with a drop shadow
};

// Creates a window of the kind whose messages go to `target`, which must outlive it (or be told
// of WM_NCDESTROY). The window's icon is the program's icon group.
UniqueWindow create_target_window(WindowKind kind, MessageTarget& target, DWORD style,
                                  DWORD extended_style, const wchar_t* title, int x, int y,
                                  int width, int height, HWND parent = nullptr);

}  // namespace kestrane::shell::win32
