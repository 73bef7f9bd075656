#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "shell/window_shell.h"

namespace kestrane::shell::win32 {

class Win32Shell;

// What a window shows inside its client area: the page of a web engine. The window owns one
// host for its whole life and tells it of its size and focus; the host owns its child windows.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // Loads the address in the window's page.
  virtual bool navigate(const std::string& url) = 0;
  // The window's client area changed to this rectangle (client pixels).
  virtual void resize(const RECT& client) = 0;
  // The window got the keyboard focus; the page takes it.
  virtual void focus() = 0;
};

// What the host needs to know of the window it lives in. `options` stays valid while the host
// lives (the window keeps it); `shell` outlives every window.
struct WebViewPlace {
  Win32Shell& shell;
  HWND parent;
  const WindowOptions& options;
};

// What the engine keeps for the whole process, such as the browser it starts: made with the
// shell, before any window, and living as long as it.
class WebEngine {
 public:
  virtual ~WebEngine() = default;
};

// The engine built into this program. make_web_engine throws StartError when the engine cannot
// run here at all (its runtime is not installed).
std::unique_ptr<WebEngine> make_web_engine(Win32Shell& shell);
std::unique_ptr<WebViewHost> make_web_view_host(const WebViewPlace& place);

}  // namespace kestrane::shell::win32
