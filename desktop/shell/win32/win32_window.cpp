/*
 * Creates a native top-level window from its options, places it, and keeps a web view host filling
 * its client area. The constructor turns the options into styles, makes the window, then the host,
 * and shows the result last. Afterwards the public methods act on the handle, while Windows
 * reports back through handle_message, which resizes the host and runs the event callbacks. The
 * object can outlive its native window: once WM_NCDESTROY has released the handle, the methods
 * report false or no value. The flag stacked_below_ ties the show, hide and focus methods
 * together, since it suspends always-on-top for a while.
 */
#include "shell/win32/win32_window.h"
#include "shell/utf16.h"

#include <dwmapi.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "shell/support/accelerator.h"
#include "shell/support/work_area_fit.h"
#include "shell/win32/monitors.h"
#include "shell/win32/system_error.h"
#include "shell/windows/panel_style.h"

namespace kestrane::shell::win32 {
namespace {

// Without decorations the resizable, minimizable and maximizable options have no effect.
// WS_VISIBLE is left out so that the window can be placed before it is first seen.
DWORD window_style(const WindowOptions& options) {
  DWORD style = WS_CLIPCHILDREN;
  if (!options.decorations)
    return style | WS_POPUP;
  style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  if (options.resizable)
    style |= WS_THICKFRAME;
  if (options.minimizable)
    style |= WS_MINIMIZEBOX;
  if (options.maximizable)
    style |= WS_MAXIMIZEBOX;
  return style;
}

DWORD window_extended_style(const WindowOptions& options) {
  DWORD style = 0;
  if (options.always_on_top)
    style |= WS_EX_TOPMOST;
  // A tool window gets no taskbar button.
  style |= options.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  return style;
}

// An undecorated window has no frame to carry a shadow, so it takes the window class that draws
// one.
WindowKind window_kind(const WindowOptions& options) {
  return !options.decorations && options.shadow ? WindowKind::panel : WindowKind::framed;
}

// A plain cast would turn 3000000000 into a negative number; here it becomes 2147483647.
int clamp_to_int(std::uint32_t value) {
  return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

// The high bit means down. GetKeyState reports the keyboard as of the message being handled, so a
// modifier released since then still counts.
bool key_down(int virtual_key) {
  return (::GetKeyState(virtual_key) & 0x8000) != 0;
}

}  // namespace

Win32Window::Win32Window(Win32Shell& shell, WindowOptions options)
    : shell_(shell),
      options_(std::move(options)),
      style_(window_style(options_)),
      extended_style_(window_extended_style(options_)) {
  // A binding whose accelerator cannot be parsed or has no matching hot key is dropped, and the
  // window is created without it.
  for (const auto& binding : options_.key_bindings) {
    const auto accelerator = parse_accelerator(binding.accelerator);
    if (const auto key = accelerator ? windows::hot_key_for(*accelerator) : std::nullopt)
      key_bindings_.emplace_back(*key, binding.pressed);
  }
  const std::wstring title = to_utf16(options_.title);
  window_ =
      create_target_window(window_kind(options_), *this, style_, extended_style_, title.c_str(),
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  if (!window_)
    return;
  host_ = make_web_view_host({shell_, window_.get(), options_});
  if (!options_.decorations)
    request_round_corners();
  // Placement waits until the window exists, because its size depends on the DPI of that window.
  place_at_creation();
  RECT client{};
  ::GetClientRect(window_.get(), &client);
  // WM_SIZE messages sent during creation found no host, so the host is given the client area here
  // once.
  if (host_)
    host_->resize(client);
  if (options_.visible) {
    if (options_.focused) {
      show();
      focus();
    } else {
      show_without_focus();
    }
  }
}

Win32Window::~Win32Window() {
  if (!window_)
    return;
  // The window's last messages find no object to answer them.
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  // WM_DESTROY no longer reaches this object, so the host is let go by hand, ahead of the window
  // it was made for. For the same reason the closed and destroyed callbacks do not run from here.
  host_.reset();
  window_.reset();
}

SIZE Win32Window::outer_size(int client_width, int client_height) const {
  // The adjustment moves left and top below zero: with 8-pixel borders and a 31-pixel top, a
  // client of 800 by 600 gives -8, -31, 808, 608, an outer size of 816 by 639.
  RECT rect{0, 0, client_width, client_height};
  if (options_.decorations)
    ::AdjustWindowRectExForDpi(&rect, style_, FALSE, extended_style_, window_dpi(window_.get()));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void Win32Window::place_at_creation() {
  const UINT dpi = window_dpi(window_.get());
  const int width = scaled(options_.logical_width, dpi);
  const int height = scaled(options_.logical_height, dpi);
  const SIZE outer = outer_size(width, height);
  // A window with neither option keeps the position Windows chose and receives only its size.
  if (!options_.centered && !options_.fit_work_area) {
    ::SetWindowPos(window_.get(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  const HMONITOR monitor = ::MonitorFromWindow(window_.get(), MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info))
    return;
  const RECT& work = info.rcWork;
  const Area area{work.left, work.top, work.right - work.left, work.bottom - work.top};
  // Fitting takes precedence over centering when both are set.
  if (options_.fit_work_area) {
    // The frame's share is split as AdjustWindowRectEx put it: the caption and borders.
    RECT rect{0, 0, 0, 0};
    if (options_.decorations)
      ::AdjustWindowRectExForDpi(&rect, style_, FALSE, extended_style_, dpi);
    // Adjusting an empty rectangle leaves just the frame: left and top come out negative, hence
    // the sign change, while right and bottom are already positive widths.
    const FrameInsets insets{-rect.left, -rect.top, rect.right, rect.bottom};
    const FittedWindow fitted = fit_in_work_area(area, width, height, insets);
    const SIZE fitted_outer = outer_size(fitted.width, fitted.height);
    ::SetWindowPos(window_.get(), nullptr, fitted.x, fitted.y, fitted_outer.cx, fitted_outer.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  ::SetWindowPos(window_.get(), nullptr, area.x + (area.width - outer.cx) / 2,
                 area.y + (area.height - outer.cy) / 2, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::request_round_corners() {
  // Windows before 11 know no corner preference; the request then fails and changes nothing.
  const DWORD preference = windows::kCornerRound;
  static_cast<void>(::DwmSetWindowAttribute(window_.get(), windows::kWindowCornerPreference,
                                            &preference, sizeof(preference)));
}

std::optional<bool> Win32Window::is_visible() const {
  if (!window_)
    return std::nullopt;
  return ::IsWindowVisible(window_.get()) != FALSE;
}

std::optional<bool> Win32Window::is_focused() const {
  if (!window_)
    return std::nullopt;
  return ::GetForegroundWindow() == window_.get();
}

bool Win32Window::show() {
  if (!window_)
    return false;
  // A normal show ends any earlier placement below another window, so an always-on-top window
  // returns to the top first.
  end_stacking_below();
  if (!options_.decorations)
    request_round_corners();
  ::ShowWindow(window_.get(), SW_SHOW);
  return true;
}

bool Win32Window::show_without_focus() {
  if (!window_)
    return false;
  if (!options_.decorations)
    request_round_corners();
  ::ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
  // The topmost place is claimed again without activation, except while the window is meant to
  // stay below another.
  if (options_.always_on_top && !stacked_below_)
    ::SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// Puts this window directly behind the other one and shows it without activation. Anything but a
// live Win32Window offers no handle to stack under, so the call then falls back to a plain show.
bool Win32Window::show_without_focus_below(Window& above) {
  auto* other = dynamic_cast<Win32Window*>(&above);
  if (!window_ || !other || !other->handle())
    return show_without_focus();
  if (!options_.decorations)
    request_round_corners();
  // The flag must be set along with leaving the topmost band: end_stacking_below uses it to know
  // that the band has to be restored.
  stacked_below_ = true;
  ::SetWindowPos(window_.get(), HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return ::SetWindowPos(window_.get(), other->handle(), 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW) != FALSE;
}

void Win32Window::end_stacking_below() {
  // The exchange clears the flag even for a window that is not always on top, so a second call
  // does nothing.
  if (!std::exchange(stacked_below_, false) || !options_.always_on_top)
    return;
  ::SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool Win32Window::hide() {
  if (!window_)
    return false;
  // WM_ACTIVATE arrives inside ShowWindow, so the flag needs to cover just that call.
  hiding_ = true;
  ::ShowWindow(window_.get(), SW_HIDE);
  hiding_ = false;
  // Done after hiding, so the window does not jump to the top while still visible.
  end_stacking_below();
  return true;
}

bool Win32Window::focus() {
  if (!window_)
    return false;
  end_stacking_below();
  // Windows may refuse the foreground, and that answer is what the caller gets. SetFocus leads to
  // WM_SETFOCUS, where the keyboard focus passes on to the host.
  const bool foreground = ::SetForegroundWindow(window_.get()) != FALSE;
  ::SetFocus(window_.get());
  return foreground;
}

bool Win32Window::unminimize() {
  if (!window_)
    return false;
  if (::IsIconic(window_.get()))
    ::ShowWindow(window_.get(), SW_RESTORE);
  return true;
}

// Destroys at once without asking close_requested. The closed and destroyed callbacks run inside
// DestroyWindow, so no member is read after it.
bool Win32Window::close() {
  if (!window_)
    return false;
  return ::DestroyWindow(window_.get()) != FALSE;
}

// The size is that of the client area; the frame is added before Windows is told.
bool Win32Window::set_size(PhysicalSize size) {
  if (!window_)
    return false;
  const SIZE outer = outer_size(clamp_to_int(size.width), clamp_to_int(size.height));
  return ::SetWindowPos(window_.get(), nullptr, 0, 0, outer.cx, outer.cy,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Win32Window::set_logical_size(double width, double height) {
  if (!window_)
    return false;
  const UINT dpi = window_dpi(window_.get());
  // A negative result is raised to 0 first: -5 cast to unsigned would be 4294967291, which
  // set_size would take as a huge width.
  return set_size({static_cast<std::uint32_t>(std::max(0, scaled(width, dpi))),
                   static_cast<std::uint32_t>(std::max(0, scaled(height, dpi)))});
}

bool Win32Window::set_position(PhysicalPosition position) {
  if (!window_)
    return false;
  return ::SetWindowPos(window_.get(), nullptr, position.x, position.y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Win32Window::set_opacity(double opacity) {
  if (!window_)
    return false;
  // The live style is read rather than extended_style_, since stacking calls change the topmost
  // bit after creation.
  const auto current = static_cast<std::uint32_t>(::GetWindowLongPtrW(window_.get(), GWL_EXSTYLE));
  const windows::LayeredStyle wanted = windows::panel_layered_style(current, opacity);
  if (wanted.extended_style != current)
    ::SetWindowLongPtrW(window_.get(), GWL_EXSTYLE, static_cast<LONG_PTR>(wanted.extended_style));
  // Windows accepts an alpha only on a layered window, so the style has to be written first.
  if (wanted.alpha)
    return ::SetLayeredWindowAttributes(window_.get(), 0, *wanted.alpha, LWA_ALPHA) != FALSE;
  return true;
}

std::optional<Monitor> Win32Window::current_monitor() const {
  if (!window_)
    return std::nullopt;
  return describe_monitor(::MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONULL));
}

bool Win32Window::navigate(const std::string& url) {
  return host_ && host_->navigate(url);
}

bool Win32Window::answer_key(const MSG& message) {
  // Combinations with Alt arrive as WM_SYSKEYDOWN, so both messages are checked.
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
    return false;
  std::uint32_t modifiers = 0;
  if (key_down(VK_CONTROL))
    modifiers |= windows::kModControl;
  if (key_down(VK_MENU))
    modifiers |= windows::kModAlt;
  if (key_down(VK_SHIFT))
    modifiers |= windows::kModShift;
  if (key_down(VK_LWIN) || key_down(VK_RWIN))
    modifiers |= windows::kModWin;
  const windows::HotKey pressed{modifiers, static_cast<std::uint32_t>(message.wParam)};
  for (const auto& [key, action] : key_bindings_) {
    if (key == pressed) {
      // The binding may close this window; it runs from a copy.
      const auto run = action;
      if (run)
        run();
      // Returns without another look at key_bindings_, which the action may have destroyed. A
      // binding with an empty action still consumes the key.
      return true;
    }
  }
  return false;
}

// Handlers use the window argument because messages sent during creation arrive before window_ is
// set. Cases that run a callback touch no member afterwards, as the callback may have ended this
// object.
LRESULT Win32Window::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE: {
      RECT client{};
      ::GetClientRect(window, &client);
      if (host_)
        host_->resize(client);
      return 0;
    }
    case WM_SETFOCUS:
      if (host_)
        host_->focus();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE && !hiding_ && ::IsWindowVisible(window) &&
          options_.events.focus_lost) {
        const auto focus_lost = options_.events.focus_lost;
        focus_lost();
      }
      break;
    case WM_ACTIVATEAPP:
      if (!wparam && options_.events.focus_left_application) {
        const auto left = options_.events.focus_left_application;
        left();
      }
      break;
    case WM_CLOSE:
      // With a handler set, the request is only reported and the window stays open until close()
      // is called.
      if (options_.events.close_requested) {
        const auto requested = options_.events.close_requested;
        requested();
        return 0;
      }
      ::DestroyWindow(window);
      return 0;
    case WM_DPICHANGED: {
      // Windows suggests a rectangle for the new DPI; taking it also triggers WM_SIZE, which
      // resizes the host, if the size changed.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY: {
      host_.reset();
      // Both callbacks are copied before either runs, since the first may already destroy the
      // object holding them.
      const auto closed = options_.events.closed;
      const auto destroyed = destroyed_;
      if (closed)
        closed();
      if (destroyed)
        destroyed();
      return 0;
    }
    case WM_NCDESTROY:
      // Windows destroyed the window; nothing is left to destroy.
      static_cast<void>(window_.release());
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestrane::shell::win32
