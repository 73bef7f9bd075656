#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/outcome.h"
#include "shell/win32/webview2/runtime_missing.h"
#include "shell/win32/webview2/webview2_api.h"

namespace kestrane::shell::win32::webview2 {

// Where the web view keeps its profile (cookies, caches): beside the settings file.
inline std::filesystem::path webview_user_data_folder(const std::filesystem::path& data_dir) {
  return data_dir / "WebView2";
}

// Whether a WebView2 runtime is installed; kRuntimeMissing when none is.
[[nodiscard]] Outcome check_runtime_installed();

// The process's one WebView2 environment, created on first use with the user-data folder. Main
// thread only.
class WebViewRuntime {
 public:
  using Ready = std::function<void(ICoreWebView2Environment* environment)>;

  explicit WebViewRuntime(std::filesystem::path user_data_folder);

  // Runs `ready` with the environment once it exists, at once when it does; with nullptr when it
  // could not be created (the failure is reported once).
  void with_environment(Ready ready);
  // The environment's browser process ended: the next use creates a new one.
  void forget_environment();

 private:
  void create();

  std::filesystem::path user_data_folder_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool creating_ = false;
  std::vector<Ready> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrane::shell::win32::webview2
