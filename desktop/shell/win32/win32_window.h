#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/handles.h"
#include "shell/win32/web_view_host.h"
#include "shell/win32/window_class.h"
#include "shell/window_shell.h"
#include "shell/windows/hot_key.h"

namespace kestrane::shell::win32 {

class Win32Shell;

// A top-level window holding one web view host in its client area.
class Win32Window final : public Window, public MessageTarget {
 public:
  Win32Window(Win32Shell& shell, WindowOptions options);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  bool created() const { return window_ != nullptr; }
  HWND handle() const { return window_.get(); }

  const std::string& label() const override { return options_.label; }
  std::optional<bool> is_visible() const override;
  std::optional<bool> is_focused() const override;
  bool show() override;
  bool show_without_focus() override;
  bool show_without_focus_below(Window& above) override;
  bool hide() override;
  bool focus() override;
  bool unminimize() override;
  bool close() override;
  bool set_size(PhysicalSize size) override;
  bool set_logical_size(double width, double height) override;
  bool set_position(PhysicalPosition position) override;
  bool set_opacity(double opacity) override;
  std::optional<Monitor> current_monitor() const override;
  bool navigate(const std::string& url) override;

  // Runs once the window is destroyed (closed by the user or by the application).
  void set_destroyed_callback(std::function<void()> destroyed) {
    destroyed_ = std::move(destroyed);
  }
  // True when the key message is one of the window's own key bindings, which then ran.
  bool answer_key(const MSG& message);

  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void place_at_creation();
  // The outer size of a window whose client area has this size, at the window's DPI.
  SIZE outer_size(int client_width, int client_height) const;
  void request_round_corners();
  // Ends a show below another window: a window kept on top is again.
  void end_stacking_below();

  Win32Shell& shell_;
  WindowOptions options_;
  DWORD style_ = 0;
  DWORD extended_style_ = 0;
  UniqueWindow window_;
  std::unique_ptr<WebViewHost> host_;
  std::vector<std::pair<windows::HotKey, std::function<void()>>> key_bindings_;
  std::function<void()> destroyed_;
  // Our own hide deactivates the window: that is no focus loss to report.
  bool hiding_ = false;
  bool stacked_below_ = false;
};

}  // namespace kestrane::shell::win32
