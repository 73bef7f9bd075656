#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/async_runtime.h"
#include "shell/login_item.h"
#include "shell/managed_state.h"
#include "shell/outcome.h"

namespace kestrane::shell {

class SettingsStores;

// A rectangle in physical screen pixels.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  Rect work_area;             // the monitor's area minus panels and taskbars
  double scale_factor = 1.0;  // physical pixels per logical pixel
  // False where the desktop tells no work area (X clients of a Wayland compositor): work_area is
  // then the whole monitor, its bars included.
  bool work_area_told = true;
};

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

using TimerId = std::uint64_t;

// A handle of a menu the shell built.
struct MenuHandle {
  std::uint64_t id = 0;
  friend bool operator==(const MenuHandle&, const MenuHandle&) = default;
};

struct MenuItem {
  std::string id;  // empty for a separator
  std::string text;
  std::string accelerator;  // shown beside the text only; "" for none
  bool enabled = true;
  bool separator = false;
};

struct TrayClick {
  enum class Button { left, right, middle };
  Button button = Button::left;
  bool pressed = true;  // false for the release
  Rect icon;            // the icon's rectangle in physical pixels
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::string png;  // the icon image, PNG bytes
  // The same image rendered at more sizes (PNG bytes), for trays that pick a size of their own.
  std::vector<std::string> sized_pngs;
  MenuHandle menu;
  std::function<void(const TrayClick&)> clicked;
  std::function<void(const std::string& id)> menu_activated;
  // Told at most once, when a short while after start (or after the tray went away) no tray
  // shows the icon.
  std::function<void()> no_tray;
};

struct ShortcutReport {
  bool pressed = true;
};

// A system-wide key combination the application asks for.
struct ShortcutRequest {
  // The application's own name for the shortcut; a desktop that lets the user choose other keys
  // keeps the choice under it.
  std::string id;
  std::string accelerator;  // the keys asked for, in the shell's accelerator syntax
  std::string description;  // what the shortcut does, in the user's language
  std::function<void(const ShortcutReport&)> reported;
  // Told on the main thread, perhaps before register_shortcut returns, for each way of
  // registering the keys that fails, with its error text.
  std::function<void(const std::string& error)> unavailable;
  // Told on the main thread whenever the desktop says which keys now trigger the shortcut, in
  // its own words (the user may have chosen others than those asked for); "" when the keys asked
  // for serve again.
  std::function<void(const std::string& trigger)> trigger_changed;
};

// Why the page of a window's own frame did not load.
struct LoadFailure {
  enum class Kind {
    refused,      // nothing accepts connections at the address's port
    no_host,      // the host name does not resolve, or no route leads to the host
    timed_out,    // the server took too long to answer
    tls,          // the secure connection failed, e.g. its certificate is not trusted
    http_status,  // the server answered with an error status, `http_status`
    other,        // any other network failure
  };
  std::string url;
  Kind kind = Kind::other;
  unsigned http_status = 0;
  std::string code;  // a short technical name of the failure, e.g. "connection-refused"
};

struct WindowEvents {
  // When set, a close request is refused and this runs instead.
  std::function<void()> close_requested;
  std::function<void()> focus_lost;
  // The keyboard focus went from this window to another program's window, or to none; a move to
  // another window of this application, or to one of its pop-ups, is not told here.
  std::function<void()> focus_left_application;
  // The window is gone: closed by the user or by the application.
  std::function<void()> closed;
  // The page of the window's own frame: a load started, its first answer arrived and it is now
  // the page shown, or it failed. An error status reaches load_failed before the answer is
  // shown; load_failed returns true when the application shows a page of its own instead of
  // the engine's error page or the server's answer. A load that is stopped or replaced by
  // another one is no failure.
  std::function<void(const std::string& url)> load_started;
  std::function<void(const std::string& url)> load_committed;
  std::function<bool(const LoadFailure& failure)> load_failed;
};

struct NavigationHandlers {
  // Asked about each navigation of the window's own frame, before it, or once its answer
  // arrives when the engine cannot tell it from a frame's before; false stops it. Navigations
  // inside frames are not asked about.
  std::function<bool(const std::string& url)> allow_navigation;
  // Told of each request to open a new window; no window is ever created for it.
  std::function<void(const std::string& url)> new_window_requested;
};

// A key combination the window answers itself while it has the keyboard focus; its page does
// not see the key.
struct KeyBinding {
  std::string accelerator;  // in the shell's accelerator syntax, e.g. "CommandOrControl+,"
  std::function<void()> pressed;
};

struct WindowOptions {
  std::string label;
  std::string url;
  std::string title;
  double logical_width = 800;
  double logical_height = 600;
  bool resizable = true;
  // Whether the window manager offers to minimize or maximize the window.
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focused = true;
  bool centered = false;
  // The window with its frame stays inside the work area of its monitor: where the inner size
  // does not fit, it is cut to fit, and the window is centred in the work area.
  bool fit_work_area = false;
  bool shadow = true;
  bool transparent = false;
  WindowEvents events;
  NavigationHandlers navigation;
  std::vector<KeyBinding> key_bindings;
};

// A top-level window with a web view. Every operation reports success; callers may ignore it.
// Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::optional<bool> is_visible() const = 0;
  virtual std::optional<bool> is_focused() const = 0;
  virtual bool show() = 0;
  virtual bool show_without_focus() = 0;
  // Shows the window without taking the focus, stacked just below `above`, which it must not
  // cover. A window kept always on top is not, until it gets the focus or is hidden.
  virtual bool show_without_focus_below(Window& above) = 0;
  virtual bool hide() = 0;
  virtual bool focus() = 0;
  virtual bool unminimize() = 0;
  virtual bool close() = 0;
  virtual bool set_size(PhysicalSize size) = 0;
  virtual bool set_logical_size(double width, double height) = 0;
  virtual bool set_position(PhysicalPosition position) = 0;
  // Whole-window opacity from 0 to 1; 1 removes any translucency.
  virtual bool set_opacity(double opacity) = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual bool navigate(const std::string& url) = 0;
};

// What the application needs of the window shell once it is built.
class Shell {
 public:
  virtual ~Shell() = default;

  // Main thread only. The window stays owned by the shell; nullptr when none has the label.
  virtual Window* find_window(std::string_view label) = 0;
  virtual Window* create_window(WindowOptions options) = 0;
  virtual std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // Any thread: runs the work on the main thread's event loop.
  virtual void run_on_main(std::function<void()> work) = 0;
  // Main thread: runs the work once on the main thread after the delay, unless the timer is
  // cancelled first. Nothing runs in between: a waiting timer costs no CPU.
  virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Main thread: a timer that already ran or was cancelled is ignored.
  virtual void cancel_timer(TimerId timer) = 0;
  // Main thread: runs the work on the main thread whenever the system reports that the network
  // changed (an interface or a route came or went).
  virtual void watch_network(std::function<void()> changed) = 0;
  // Main thread: whether a compositing manager draws the screen, so that translucent windows
  // show as such; and a watch that runs on the main thread whenever one starts or stops.
  virtual bool is_composited() const = 0;
  virtual void watch_compositing(std::function<void(bool composited)> changed) = 0;
  // Any thread: ends the event loop; the process exits with the status.
  virtual void exit(int status) = 0;
  // Any thread: ends the event loop and starts the program again from the path it was started
  // from, so that a newly installed version takes over; the process ends.
  virtual void restart() = 0;

  // Main thread. Menus and the tray icon live until the process ends. The error text on failure.
  virtual std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items) = 0;
  [[nodiscard]] virtual Outcome create_tray(TrayOptions options) = 0;
  // Any thread: inserts an item at the index (counted from 0); carried out on the main thread.
  virtual void insert_menu_item(MenuHandle menu, std::size_t index, MenuItem item) = 0;
  // Main thread: registers a system-wide key combination until the process ends. The desktop may
  // answer later; failures and the desktop's trigger reach the request's handlers.
  virtual void register_shortcut(ShortcutRequest request) = 0;
  // The user's preferred display languages, most preferred first (e.g. "fr_CA.UTF-8").
  virtual std::vector<std::string> preferred_languages() const = 0;

  // Main thread: hands a web or mail address to the system's default program; the error text
  // when that fails.
  [[nodiscard]] virtual Outcome open_with_default_program(const std::string& url) = 0;

  virtual ManagedStates& states() = 0;
  virtual SettingsStores& settings() = 0;
  virtual AsyncRuntime& runtime() = 0;
  virtual LoginItem& login_item() = 0;
};

}  // namespace kestrane::shell
