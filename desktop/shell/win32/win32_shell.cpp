/*
 * Keeps the application's windows by label, runs the main thread's message loop, and hands timers,
 * network watches, the tray and hot keys to the objects that do the work. Changes that must not
 * happen in the middle of a call, such as dropping a destroyed window or ending the loop, are
 * posted through main_. The loop waits for messages or for another launch's signal, offers key
 * presses to the window they belong to, and returns the status that exit stored. A restart is only
 * a flag and an exit: the caller of run_loop starts the new program.
 */
#include "shell/win32/win32_shell.h"
#include "shell/utf16.h"

#include <shellapi.h>

#include <algorithm>
#include <cctype>

#include "shell/support/access_documents.h"
#include "shell/support/data_dir.h"
#include "shell/support/user_languages.h"
#include "shell/win32/monitors.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/system_error.h"

namespace kestrane::shell::win32 {
namespace {

// The login item and the registry values are named after the product.
constexpr wchar_t kProductName[] = L"Kestrane";

bool is_openable_address(const std::string& url) {
  std::string lower = url.substr(0, std::min<std::size_t>(url.size(), 8));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         lower.starts_with("mailto:");
}

}  // namespace

// A StartError from make_web_engine leaves through this constructor, so no shell exists and the
// platform reports the failure.
Win32Shell::Win32Shell(const AppConfig& config, const std::wstring& program_path)
    : access_(load_access_control(permissions_json(), capability_json())),
      settings_(app_data_dir(config.identifier)),
      login_item_(kProductName, program_path),
      web_engine_(make_web_engine(*this)),
      hot_keys_(main_) {}

// An entry stays in the map until the posted forget_window runs, so a window that does not count
// as created is answered as absent.
Window* Win32Shell::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->created())
    return nullptr;
  return it->second.get();
}

Window* Win32Shell::create_window(WindowOptions options) {
  // Copied first, since options is moved from on the next line.
  const std::string label = options.label;
  auto window = std::make_unique<Win32Window>(*this, std::move(options));
  if (!window->created())
    return nullptr;
  Win32Window* raw = window.get();
  // Erasing the entry deletes the window, which must not happen inside that window's own callback;
  // hence the post.
  raw->set_destroyed_callback(
      [this, label, raw] { run_on_main([this, label, raw] { forget_window(label, raw); }); });
  // A window already stored under this label is replaced and deleted.
  windows_[label] = std::move(window);
  return raw;
}

// The pointer is only compared, never followed. If "main" was destroyed and created anew before
// this ran, the entry holds another window and stays.
void Win32Shell::forget_window(const std::string& label, const Win32Window* window) {
  const auto it = windows_.find(label);
  if (it != windows_.end() && it->second.get() == window)
    windows_.erase(it);
}

std::optional<Monitor> Win32Shell::monitor_at(std::int32_t x, std::int32_t y) const {
  return monitor_at_point(x, y);
}

std::optional<Monitor> Win32Shell::primary_monitor() const {
  // Qualified because the member hides the free function: the bare name would call itself.
  return win32::primary_monitor();
}

void Win32Shell::run_on_main(std::function<void()> work) {
  main_.post(std::move(work));
}

TimerId Win32Shell::start_timer(std::chrono::milliseconds delay, std::function<void()> work) {
  return main_.start_timer(delay, std::move(work));
}

void Win32Shell::cancel_timer(TimerId timer) {
  main_.cancel_timer(timer);
}

void Win32Shell::watch_network(std::function<void()> changed) {
  network_watches_.push_back(std::make_unique<NetworkWatch>(main_, std::move(changed)));
}

// The desktop window manager always composes the screen since Windows 8.
bool Win32Shell::is_composited() const {
  return true;
}

// Composition never changes here, so the callback is dropped without being called.
void Win32Shell::watch_compositing(std::function<void(bool composited)>) {}

// PostQuitMessage addresses the calling thread's queue, so it is posted to the main thread. Its 0
// is ignored: run_loop returns exit_status_, which is therefore stored first.
void Win32Shell::exit(int status) {
  exit_status_ = status;
  main_.post([] { ::PostQuitMessage(0); });
}

void Win32Shell::restart() {
  restart_requested_ = true;
  exit(0);
}

std::optional<MenuHandle> Win32Shell::create_menu(const std::vector<MenuItem>& items) {
  return tray_.create_menu(items);
}

Outcome Win32Shell::create_tray(TrayOptions options) {
  return tray_.create_tray(std::move(options));
}

// The insertion happens later on the main thread, so its outcome cannot reach the caller and is
// discarded.
void Win32Shell::insert_menu_item(MenuHandle menu, std::size_t index, MenuItem item) {
  main_.post([this, menu, index, item = std::move(item)] {
    static_cast<void>(tray_.insert_menu_item(menu, index, item));
  });
}

void Win32Shell::register_shortcut(ShortcutRequest request) {
  // The system's hot key is the one way Windows offers: its failure is told at once.
  if (auto added = hot_keys_.add(request.accelerator, std::move(request.reported));
      !added && request.unavailable)
    request.unavailable(added.error());
}

std::vector<std::string> Win32Shell::preferred_languages() const {
  return user_preferred_ui_languages();
}

Outcome Win32Shell::open_with_default_program(const std::string& url) {
  // Only web and mail addresses: anything else could name a program or a file to run.
  if (!is_openable_address(url))
    return std::unexpected("only http, https and mailto addresses are opened");
  const std::wstring wide = to_utf16(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns no real handle: values above 32 mean success.
  if (result > 32)
    return {};
  return std::unexpected(system_error_text(static_cast<unsigned long>(::GetLastError())));
}

// True means the key is used up and must not be dispatched. The focus may be in a child window, so
// the top-level ancestor is what gets compared.
bool Win32Shell::answered_by_window(const MSG& message) {
  if ((message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) || !message.hwnd)
    return false;
  const HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  for (auto& [label, window] : windows_) {
    if (window->handle() == root)
      return window->answer_key(message);
  }
  return false;
}

int Win32Shell::run_loop(InstanceListener* listener, const std::function<void()>& second_launch) {
  for (;;) {
    HANDLE wake = listener ? listener->wake_event() : nullptr;
    const DWORD count = wake ? 1 : 0;
    // With the listener's event in the wait, WAIT_OBJECT_0 means that event; without it, the same
    // value means a message, hence the check of count below. MWMO_INPUTAVAILABLE also wakes for
    // input that was seen earlier but is still queued.
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(count, wake ? &wake : nullptr, INFINITE,
                                                     QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woke == WAIT_OBJECT_0)
      listener->on_signalled(second_launch);
    MSG message{};
    // The queue is emptied before the next wait.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT)
        return exit_status_.load();
      // Skipping TranslateMessage too keeps an answered key from producing a character message.
      if (answered_by_window(message))
        continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

}  // namespace kestrane::shell::win32
