// The WebView2 engine behind the Win32 windows: one environment for the process, one web view
// per window.

#include <memory>

#include "shell/start_error.h"
#include "shell/support/data_dir.h"
#include "shell/win32/web_view_host.h"
#include "shell/win32/webview2/parent_watch.h"
#include "shell/win32/webview2/runtime.h"
#include "shell/win32/webview2/web_view.h"
#include "shell/win32/win32_shell.h"

namespace kestrane::shell::win32 {
namespace {

using webview2::ParentWatch;
using webview2::WebView;
using webview2::WebViewRuntime;

// The profile holds the engine's caches, which must not roam with the user: it lives in the
// local application data, beside nothing the user keeps.
std::filesystem::path profile_folder() {
  const auto local = app_cache_dir(kApplicationId);
  // With no local data directory to be had, the profile goes under the temporary directory, in a
  // folder named by the application id.
  return webview2::webview_user_data_folder(
      local ? *local : std::filesystem::temp_directory_path() / kApplicationId);
}

// Owns the runtime that each WebView2Host's view borrows by reference, so the engine must outlive
// the hosts.
class WebView2Engine final : public WebEngine {
 public:
  WebView2Engine() : runtime_(profile_folder()) {}
  WebViewRuntime& runtime() { return runtime_; }

 private:
  WebViewRuntime runtime_;
};

// At 144 dpi, over the default 96, this gives 1.5. GetDpiForWindow answers 0 for an invalid
// window, and the scale is then 1.0.
double window_scale(HWND window) {
  const UINT dpi = ::GetDpiForWindow(window);
  return dpi ? static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI : 1.0;
}

class WebView2Host final : public WebViewHost {
 public:
  // The downcast is unchecked: it holds because make_web_engine below creates no other kind of
  // engine.
  explicit WebView2Host(const WebViewPlace& place)
      : view_(static_cast<WebView2Engine&>(place.shell.web_engine()).runtime(), place.parent,
              {.label = place.options.label,
               .url = place.options.url,
               .navigation = place.options.navigation,
               .events = place.options.events,
               .scale = window_scale(place.parent)},
              services(place.shell)),
        watch_(place.parent, {.showing = [this] { view_.set_visible(true); },
                              .hidden = [this] { view_.set_visible(false); },
                              .scale_changed = [this](double s) { view_.set_scale(s); }}) {
    // The view starts out hidden, so a window that is already on screen is reported to it here.
    view_.set_visible(::IsWindowVisible(place.parent) != FALSE);
  }

  bool navigate(const std::string& url) override {
    view_.navigate(url);
    // True says only that the address was passed on, not that the page loaded.
    return true;
  }
  void resize(const RECT& client) override { view_.set_bounds(client); }
  void focus() override { view_.focus(); }

 private:
  // The callbacks hold the shell by reference and the pointers lead into it, so the shell must
  // outlive the view.
  static webview2::WebViewServices services(Win32Shell& shell) {
    return {
        .find_page = [&shell](std::string_view key) { return shell.bundle().find(key); },
        .capability = &shell.access(),
        .commands = &shell.commands(),
        .run_on_main = [&shell](std::function<void()> work) { shell.run_on_main(std::move(work)); },
        .start_timer =
            [&shell](std::chrono::milliseconds delay, std::function<void()> work) {
              return shell.start_timer(delay, std::move(work));
            },
        .cancel_timer = [&shell](TimerId timer) { shell.cancel_timer(timer); },
    };
  }

  WebView view_;
  // Declared after view_, so that it is built later and destroyed first: its callbacks use view_.
  ParentWatch watch_;
};

}  // namespace

// Called from the shell's own initializer list, so the shell is unfinished here and is left
// untouched. A failed runtime check throws before any engine is made.
std::unique_ptr<WebEngine> make_web_engine(Win32Shell&) {
  if (const auto installed = webview2::check_runtime_installed(); !installed)
    throw StartError(installed.error());
  return std::make_unique<WebView2Engine>();
}

std::unique_ptr<WebViewHost> make_web_view_host(const WebViewPlace& place) {
  return std::make_unique<WebView2Host>(place);
}

}  // namespace kestrane::shell::win32
