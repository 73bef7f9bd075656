/*
 * Joins the windows, tray, shortcuts, settings and timers of one running app behind the Shell
 * interface, with further accessors for the bundle, the access rules and the commands. Most of the
 * state belongs to the main thread; the exit status and the restart flag are atomic, so they can
 * be set and read from other threads. The order of the members matters, since they are destroyed
 * in reverse.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/async_runtime.h"
#include "shell/bridge.h"
#include "shell/gtk/desktop_appearance.h"
#include "shell/gtk/global_shortcuts.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/gtk_window.h"
#include "shell/managed_state.h"
#include "shell/platform.h"
#include "shell/settings_store.h"
#include "shell/support/capability.h"
#include "shell/support/page_bundle.h"
#include "shell/support/xdg_autostart.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// The window shell on GTK 3 and WebKitGTK.
class GtkShell final : public Shell {
 public:
  GtkShell(GtkApplication* application, const AppConfig& config);

  // Null for an unknown label, and also for a window that is destroyed but not yet forgotten.
  Window* find_window(std::string_view label) override;
  Window* create_window(WindowOptions options) override;
  std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) const override;
  std::optional<Monitor> primary_monitor() const override;
  void run_on_main(std::function<void()> work) override;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) override;
  // Calling this for a timer that has already fired does nothing: ids come from a counter and do
  // not return to use.
  void cancel_timer(TimerId timer) override;
  void watch_network(std::function<void()> changed) override;
  bool is_composited() const override;
  void watch_compositing(std::function<void(bool composited)> changed) override;
  // Returns before the program ends; the windows and the application are dealt with in a later
  // turn of the main loop.
  void exit(int status) override;
  void restart() override;
  [[nodiscard]] Outcome open_with_default_program(const std::string& url) override;
  std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items) override;
  [[nodiscard]] Outcome create_tray(TrayOptions options) override;
  void insert_menu_item(MenuHandle menu, std::size_t index, MenuItem item) override;
  void register_shortcut(ShortcutRequest request) override;
  std::vector<std::string> preferred_languages() const override;
  ManagedStates& states() override { return states_; }
  SettingsStores& settings() override { return settings_; }
  AsyncRuntime& runtime() override { return runtime_; }
  LoginItem& login_item() override { return login_item_; }

  int exit_status() const { return exit_status_.load(); }
  bool restart_requested() const { return restart_requested_.load(); }

  const PageBundle& bundle() const { return bundle_; }
  const Capability& access() const { return *access_.capability; }
  void set_commands(Commands commands) { commands_ = std::move(commands); }
  const Commands& commands() const { return commands_; }
  std::optional<std::string> label_of(WebKitWebView* web_view) const;
  // A bridge reply to the window of web_view was handed to the engine just now.
  void reply_sent(WebKitWebView* web_view);
  void start_dragging(const std::string& label);

 private:
  // True when a shown window other than label's has its page in that web process.
  bool shown_elsewhere(std::string_view label, pid_t process) const;
  void forget_window(const std::string& label, const GtkWebWindow* window);
  static gboolean run_timer(gpointer data);

  // Not owned: the application must outlive the shell, which still uses it to add windows and to
  // quit.
  GtkApplication* application_;
  PageBundle bundle_;
  // The context and the content manager are lent to each window as bare pointers. Standing before
  // windows_, they are destroyed after it.
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  AccessControl access_;
  Commands commands_;
  ManagedStates states_;
  SettingsStores settings_;
  AsyncRuntime runtime_;
  XdgAutostart login_item_;
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, std::unique_ptr<GtkWebWindow>, std::less<>> windows_;
  GtkTray tray_;
  GlobalShortcuts shortcuts_;
  DesktopAppearance appearance_;
  std::atomic<int> exit_status_{0};
  std::map<TimerId, guint> timers_;  // waiting timers and their GLib sources
  TimerId next_timer_ = 1;
  std::vector<std::unique_ptr<std::function<void()>>> network_watchers_;
  std::vector<std::unique_ptr<std::function<void(bool)>>> compositing_watchers_;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace kestrane::shell::gtk
