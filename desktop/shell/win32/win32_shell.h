#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/async_runtime.h"
#include "shell/bridge.h"
#include "shell/managed_state.h"
#include "shell/platform.h"
#include "shell/settings_store.h"
#include "shell/support/capability.h"
#include "shell/support/page_bundle.h"
#include "shell/win32/hot_keys.h"
#include "shell/win32/main_thread.h"
#include "shell/win32/network_watch.h"
#include "shell/win32/registry_login_item.h"
#include "shell/win32/web_view_host.h"
#include "shell/win32/win32_tray.h"
#include "shell/win32/win32_window.h"
#include "shell/window_shell.h"

namespace kestrane::shell::win32 {

class InstanceListener;

// The window shell on Win32.
class Win32Shell final : public Shell {
 public:
  Win32Shell(const AppConfig& config, const std::wstring& program_path);

  // False when the main thread's message window could not be made.
  bool ready() const { return main_.ready(); }

  Window* find_window(std::string_view label) override;
  Window* create_window(WindowOptions options) override;
  std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) const override;
  std::optional<Monitor> primary_monitor() const override;
  void run_on_main(std::function<void()> work) override;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_timer(TimerId timer) override;
  void watch_network(std::function<void()> changed) override;
  bool is_composited() const override;
  void watch_compositing(std::function<void(bool composited)> changed) override;
  void exit(int status) override;
  void restart() override;
  std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items) override;
  [[nodiscard]] Outcome create_tray(TrayOptions options) override;
  void insert_menu_item(MenuHandle menu, std::size_t index, MenuItem item) override;
  void register_shortcut(ShortcutRequest request) override;
  std::vector<std::string> preferred_languages() const override;
  [[nodiscard]] Outcome open_with_default_program(const std::string& url) override;
  ManagedStates& states() override { return states_; }
  SettingsStores& settings() override { return settings_; }
  AsyncRuntime& runtime() override { return runtime_; }
  LoginItem& login_item() override { return login_item_; }

  // Runs the event loop until exit; the listener's second starts go to second_launch.
  int run_loop(InstanceListener* listener, const std::function<void()>& second_launch);
  bool restart_requested() const { return restart_requested_.load(); }

  // What the web view needs: the pages, who may call which command, the commands.
  const PageBundle& bundle() const { return bundle_; }
  const Capability& access() const { return *access_.capability; }
  void set_commands(Commands commands) { commands_ = std::move(commands); }
  const Commands& commands() const { return commands_; }
  WebEngine& web_engine() { return *web_engine_; }

 private:
  // The message is a key binding of the window it is for, which then ran.
  bool answered_by_window(const MSG& message);
  void forget_window(const std::string& label, const Win32Window* window);

  MainThread main_;
  PageBundle bundle_;
  AccessControl access_;
  Commands commands_;
  ManagedStates states_;
  SettingsStores settings_;
  AsyncRuntime runtime_;
  RegistryLoginItemService login_item_;
  // Made after the pages and the access rules it serves, gone after the windows that use it.
  std::unique_ptr<WebEngine> web_engine_;
  std::map<std::string, std::unique_ptr<Win32Window>, std::less<>> windows_;
  Win32Tray tray_;
  HotKeys hot_keys_;
  std::vector<std::unique_ptr<NetworkWatch>> network_watches_;
  std::atomic<int> exit_status_{0};
  std::atomic<bool> restart_requested_{false};
};

}  // namespace kestrane::shell::win32
