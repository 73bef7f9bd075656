/*
 * Stands in for the desktop: windows, timers, menus, the tray and shortcuts are kept as values
 * that a test can read or set. Posted work waits until the test calls `drain`, a timer until
 * `fire_timer`, and network or compositing changes until the test announces them. The `refuse`
 * flags and the error texts make the matching calls fail. Other threads may post work, as that
 * queue has a mutex; the public fields have none and belong to the test's thread.
 */
#pragma once

// A window shell that keeps everything in memory, for running the application's logic in tests.

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/settings_store.h"
#include "shell/window_shell.h"

namespace kestrane::testing {

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(shell::WindowOptions window_options)
      : options(std::move(window_options)), visible(options.visible), focused(options.focused) {
    // The starting address is the first entry, so a window that has never navigated has one URL.
    urls.push_back(options.url);
  }

  const std::string& label() const override { return options.label; }
  std::optional<bool> is_visible() const override { return visible; }
  // `focus` sets its flag without showing the window, so a hidden window still reports no focus.
  std::optional<bool> is_focused() const override { return visible && focused; }
  bool show() override {
    visible = true;
    return true;
  }
  bool show_without_focus() override {
    visible = true;
    // Forgets an earlier `show_without_focus_below`, so a test can tell which of the two came
    // last.
    below.clear();
    return true;
  }
  bool show_without_focus_below(shell::Window& above) override {
    visible = true;
    below = above.label();
    return true;
  }
  bool hide() override {
    visible = false;
    focused = false;
    return true;
  }
  bool focus() override {
    focused = true;
    return true;
  }
  bool unminimize() override { return true; }
  bool close() override {
    // With this handler set, closing is only a request: the handler runs and the window stays open
    // unless the handler does more.
    if (options.events.close_requested) {
      options.events.close_requested();
      return true;
    }
    // Set before the event runs, so a handler that looks the window up with `fake_window` already
    // finds it gone.
    closed = true;
    visible = false;
    if (options.events.closed)
      options.events.closed();
    return true;
  }
  bool set_size(shell::PhysicalSize s) override {
    size = s;
    return true;
  }
  bool set_logical_size(double w, double h) override {
    // Treats the scale as 1, so logical and physical sizes are equal. Fractions are cut off: 440.9
    // becomes 440.
    size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    return true;
  }
  bool set_position(shell::PhysicalPosition p) override {
    position = p;
    return true;
  }
  bool set_opacity(double o) override {
    opacity = o;
    return true;
  }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  bool navigate(const std::string& url) override {
    urls.push_back(url);
    return true;
  }

  // The user moves the focus elsewhere.
  void lose_focus() {
    focused = false;
    if (options.events.focus_lost)
      options.events.focus_lost();
  }

  // The user goes to another program.
  void leave_application() {
    // Runs only its own event, not `focus_lost`; a test that needs both has to call both methods.
    focused = false;
    if (options.events.focus_left_application)
      options.events.focus_left_application();
  }

  // Has to stay declared before `visible` and `focused`: members are initialised in this order,
  // and those two read their first values from here.
  shell::WindowOptions options;
  bool visible;
  // The label of the window this one was last shown below without the focus, if any.
  std::string below;
  bool focused;
  bool closed = false;
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
  double opacity = 1.0;
  std::vector<std::string> urls;
};

class FakeLoginItem : public shell::LoginItem {
 public:
  bool enable() override {
    // A refused attempt leaves the earlier state in place; `disable` ignores the flag.
    if (!refuse)
      enabled = true;
    return !refuse;
  }
  bool disable() override {
    enabled = false;
    return true;
  }
  std::optional<bool> is_enabled() const override { return enabled; }

  bool enabled = false;
  bool refuse = false;
};

class FakeShell : public shell::Shell {
 public:
  explicit FakeShell(std::optional<std::filesystem::path> data_dir)
      : settings_(std::move(data_dir)) {}

  shell::Window* find_window(std::string_view label) override { return fake_window(label); }
  shell::Window* create_window(shell::WindowOptions options) override {
    if (refuse_windows)
      return nullptr;
    // Copied first, because the options are moved into the window. Using a label again destroys
    // the earlier window, and pointers to it become invalid.
    const std::string label = options.label;
    windows_[label] = std::make_unique<FakeWindow>(std::move(options));
    return windows_[label].get();
  }
  // Each position gives the same monitor, so emptying `monitor` leaves the whole shell without
  // one.
  std::optional<shell::Monitor> monitor_at(std::int32_t, std::int32_t) const override {
    return monitor;
  }
  std::optional<shell::Monitor> primary_monitor() const override { return monitor; }

  void run_on_main(std::function<void()> work) override {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
  }
  std::size_t posted() {
    std::lock_guard lock(queue_mutex_);
    return queue_.size();
  }
  // Runs what other threads posted, as the main loop would.
  void drain() {
    for (;;) {
      // The work is taken out under the lock but run without it, so it can post more work without
      // a deadlock. This same call then runs the new work as well.
      std::function<void()> work;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty())
          return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  shell::TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    const shell::TimerId id = next_timer_++;
    timers[id] = {delay, std::move(work)};
    return id;
  }
  void cancel_timer(shell::TimerId id) override { timers.erase(id); }
  // Lets the one waiting timer run, as its time had come; fails the test if none or several wait.
  std::chrono::milliseconds fire_timer() {
    if (timers.size() != 1)
      throw std::logic_error(std::to_string(timers.size()) + " timers wait");
    // The timer is erased before its work runs, so the work can start the next one, which is then
    // the only one waiting. The returned delay lets a test check how long the code meant to wait.
    auto [delay, work] = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    work();
    return delay;
  }
  void watch_network(std::function<void()> changed) override {
    network_watchers.push_back(std::move(changed));
  }
  void network_changed() {
    // A watcher must not register another one from here, since growing the vector would invalidate
    // the loop.
    for (const auto& watcher : network_watchers)
      watcher();
  }
  bool is_composited() const override { return composited; }
  void watch_compositing(std::function<void(bool)> changed) override {
    compositing_watchers.push_back(std::move(changed));
  }
  void compositing_changed(bool now) {
    // Set first, so a watcher that asks `is_composited` gets the same state as it is told.
    composited = now;
    for (const auto& watcher : compositing_watchers)
      watcher(now);
  }
  // Only records the status, so unlike a real exit the caller carries on after it.
  void exit(int status) override { exit_status = status; }
  void restart() override { restarted = true; }
  shell::Outcome open_with_default_program(const std::string& url) override {
    // Recorded even when an error is returned, so a test can see the attempt.
    opened.push_back(url);
    if (opener_error)
      return std::unexpected(*opener_error);
    return {};
  }
  std::optional<shell::MenuHandle> create_menu(const std::vector<shell::MenuItem>& items) override {
    if (refuse_menu)
      return std::nullopt;
    menus.push_back(items);
    // Handles count from 1: the first menu has id 1 and stands at index 0, which is why
    // `insert_menu_item` subtracts one.
    return shell::MenuHandle{menus.size()};
  }
  shell::Outcome create_tray(shell::TrayOptions options) override {
    if (tray_error)
      return std::unexpected(*tray_error);
    tray = std::move(options);
    return {};
  }
  void insert_menu_item(shell::MenuHandle menu, std::size_t index, shell::MenuItem item) override {
    // The item appears only after `drain`. By then the handle must name an existing menu, or `at`
    // throws, and the index must not exceed the number of its items.
    run_on_main([this, menu, index, item = std::move(item)] {
      auto& items = menus.at(menu.id - 1);
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), item);
    });
  }
  void register_shortcut(shell::ShortcutRequest request) override {
    if (shortcut_error) {
      // The failure is reported before this call returns, and nothing is recorded.
      request.unavailable(*shortcut_error);
      return;
    }
    // Copied before the request is moved into the list. Registering the same accelerator again
    // replaces this entry but adds another request.
    shortcuts[request.accelerator] = request.reported;
    shortcut_requests.push_back(std::move(request));
  }
  std::vector<std::string> preferred_languages() const override { return languages; }

  shell::ManagedStates& states() override { return states_; }
  shell::SettingsStores& settings() override { return settings_; }
  shell::AsyncRuntime& runtime() override { return runtime_; }
  shell::LoginItem& login_item() override { return login; }

  FakeWindow* fake_window(std::string_view label) {
    const auto it = windows_.find(std::string(label));
    // A closed window counts as missing, although its object stays in the map until the label is
    // used again.
    return it == windows_.end() || it->second->closed ? nullptr : it->second.get();
  }

  std::optional<shell::Monitor> monitor = shell::Monitor{{0, 0, 1920, 1040}, 1.0};
  bool refuse_windows = false;
  // Empty until `exit` is called, which tells a status of 0 from no exit at all.
  std::optional<int> exit_status;
  bool restarted = false;
  std::vector<std::string> opened;
  std::optional<std::string> opener_error;
  std::vector<std::vector<shell::MenuItem>> menus;
  std::optional<shell::TrayOptions> tray;
  std::map<std::string, std::function<void(const shell::ShortcutReport&)>> shortcuts;
  std::vector<shell::ShortcutRequest> shortcut_requests;
  std::vector<std::string> languages = {"en_US.UTF-8", "en_US", "en", "C"};
  FakeLoginItem login;
  bool refuse_menu = false;
  std::optional<std::string> tray_error;
  std::optional<std::string> shortcut_error;
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  std::map<shell::TimerId, Timer> timers;
  std::vector<std::function<void()>> network_watchers;
  bool composited = true;
  std::vector<std::function<void(bool)>> compositing_watchers;

 private:
  // Only ever counts up, so a late `cancel_timer` with an old id cannot hit a newer timer.
  shell::TimerId next_timer_ = 1;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  shell::ManagedStates states_;
  shell::SettingsStores settings_;
  shell::AsyncRuntime runtime_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace kestrane::testing
