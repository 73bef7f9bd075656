#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/support/capability.h"
#include "shell/support/page_bundle.h"
#include "shell/win32/webview2/runtime.h"
#include "shell/win32/webview2/webview2_api.h"
#include "shell/window_shell.h"

namespace kestrane::shell::win32::webview2 {

// How long a hidden window's page runs on before it is suspended.
inline constexpr std::chrono::seconds kSuspendDelay{5};

// What a web view needs of the shell around it. Main thread only, except run_on_main.
struct WebViewServices {
  std::function<std::optional<Page>(std::string_view key)> find_page;
  const Capability* capability = nullptr;  // nullptr: no page may call anything
  const Commands* commands = nullptr;
  std::function<void(std::function<void()>)> run_on_main;  // any thread
  std::function<TimerId(std::chrono::milliseconds, std::function<void()>)> start_timer;
  std::function<void(TimerId)> cancel_timer;
};

// What the window tells its web view at creation.
struct WebViewOptions {
  std::string label;
  std::string url;
  NavigationHandlers navigation;
  WindowEvents events;  // only the load_* members are used
  double scale = 1.0;   // physical pixels per logical pixel of the window's monitor
};

// A window's web view: a WebView2 controller in the window's client area. Created hidden; what is
// asked before the controller exists is done once it does. Main thread only.
class WebView {
 public:
  WebView(WebViewRuntime& runtime, HWND window, WebViewOptions options, WebViewServices services);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  void navigate(const std::string& url);
  // The client area the page fills, in physical pixels.
  void set_bounds(RECT bounds);
  // The window is shown or hidden: a hidden page is suspended a while later, and runs again
  // before the window shows.
  void set_visible(bool visible);
  // The window got the keyboard focus; the page takes it.
  void focus();
  // The window's monitor has this scale now; the page's zoom follows it.
  void set_scale(double scale);
  // The address of the page shown, or the one the view was asked to show while it had none.
  std::string shown_page() const;

 private:
  void create_controller();
  void on_controller(ICoreWebView2Controller* controller);
  void attach(ICoreWebView2* web_view);
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void adopt_page_colour();
  void suspend();
  void resume();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void recover(const std::string& reason, bool browser_gone);
  void restart();
  void start_dragging();

  WebViewRuntime& runtime_;
  HWND window_;
  WebViewOptions options_;
  WebViewServices services_;

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  struct Subscriptions;
  std::unique_ptr<Subscriptions> subscriptions_;

  std::string pending_url_;
  RECT bounds_{};
  bool visible_ = false;
  bool suspended_ = false;
  std::optional<TimerId> suspend_due_;
  // Bumped for every new document, so that a reply meant for a page that has since gone is
  // dropped rather than handed to its successor.
  std::uint64_t document_ = 0;
  // The id and address of the window's navigation under way, for the report of its failure.
  std::pair<UINT64, std::string> navigation_;
  std::optional<std::chrono::steady_clock::time_point> last_restart_;
  std::optional<TimerId> restart_due_;
  std::string restart_reason_;
  bool restart_browser_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrane::shell::win32::webview2
