/*
 * Subclasses a window to turn its messages into handler calls. The object's address travels as the
 * subclass's reference data, so it must stay in place until the destructor removes the subclass.
 * Each message is passed on afterwards, whether or not a handler ran.
 */
#include "shell/win32/webview2/parent_watch.h"

#include <commctrl.h>

namespace kestrane::shell::win32::webview2 {
namespace {

constexpr UINT_PTR kWatchId = 0x4b575632;  // one watch per window: ours

}  // namespace

ParentWatch::ParentWatch(HWND window, Handlers handlers)
    : window_(window), handlers_(std::move(handlers)) {
  installed_ = ::SetWindowSubclass(window_, on_message, kWatchId,
                                   reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

ParentWatch::~ParentWatch() {
  if (installed_)
    ::RemoveWindowSubclass(window_, on_message, kWatchId);
}

LRESULT CALLBACK ParentWatch::on_message(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                         DWORD_PTR self) {
  const auto& handlers = reinterpret_cast<ParentWatch*>(self)->handlers_;
  switch (message) {
    case WM_WINDOWPOSCHANGING: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(l);
      // This message comes before the change, so the window still counts as hidden; the test
      // leaves out a show request for a window already on screen.
      if ((position->flags & SWP_SHOWWINDOW) && !::IsWindowVisible(window) && handlers.showing)
        handlers.showing();
      break;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(l);
      if ((position->flags & SWP_HIDEWINDOW) && handlers.hidden)
        handlers.hidden();
      break;
    }
    case WM_DPICHANGED:
      // The low word holds the new DPI: 144 / 96 gives a scale of 1.5.
      if (handlers.scale_changed)
        handlers.scale_changed(static_cast<double>(LOWORD(w)) / USER_DEFAULT_SCREEN_DPI);
      break;
  }
  // Passing the message on keeps the window's own procedure and other subclasses working.
  return ::DefSubclassProc(window, message, w, l);
}

}  // namespace kestrane::shell::win32::webview2
