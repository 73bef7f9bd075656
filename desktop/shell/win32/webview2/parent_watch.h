#pragma once

#include <windows.h>

#include <functional>

namespace kestrane::shell::win32::webview2 {

// Watches the window a web view lives in for what its page must follow: the window about to
// show or just hidden, and a change of its monitor's scale. Ends the watch when destroyed.
class ParentWatch {
 public:
  struct Handlers {
    std::function<void()> showing;  // before the window appears
    std::function<void()> hidden;   // once it is gone from the screen
    std::function<void(double scale)> scale_changed;
  };

  ParentWatch(HWND window, Handlers handlers);
  ~ParentWatch();
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;

 private:
  static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                     DWORD_PTR self);

  HWND window_;
  Handlers handlers_;
  bool installed_ = false;
};

}  // namespace kestrane::shell::win32::webview2
