/*
 * Checks for an installed runtime and shares one environment among its users. Callers queue in
 * waiting_ while creation runs, and the completion handler serves them all with the environment or
 * with null. A failure leaves environment_ empty, so a later request tries again.
 */
#include "shell/win32/webview2/runtime.h"

#include "shell/diagnostics.h"
#include "shell/win32/webview2/co_task_string.h"
#include "shell/win32/webview2/com_object.h"
#include "shell/win32/webview2/environment_options.h"
#include "shell/win32/webview2/hresult_text.h"

namespace kestrane::shell::win32::webview2 {

Outcome check_runtime_installed() {
  CoTaskString version;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, version.out());
  // Both an error and an empty version text count as not installed.
  if (FAILED(result) || version.utf8().empty())
    return std::unexpected(std::string(kRuntimeMissing));
  return {};
}

WebViewRuntime::WebViewRuntime(std::filesystem::path user_data_folder)
    : user_data_folder_(std::move(user_data_folder)) {}

void WebViewRuntime::with_environment(Ready ready) {
  if (environment_) {
    ready(environment_.Get());
    return;
  }
  waiting_.push_back(std::move(ready));
  // Requests that arrive during creation only join the queue, so a second creation is not started.
  if (!creating_)
    create();
}

void WebViewRuntime::forget_environment() {
  environment_.Reset();
}

void WebViewRuntime::create() {
  creating_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto done = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this, alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        // The weak pointer expires with the runtime object, so a late completion does not touch
        // it.
        if (alive.expired())
          return S_OK;
        creating_ = false;
        if (FAILED(result) || !environment) {
          report_event("could not create the web view environment: " + hresult_text(result));
        } else {
          environment_ = environment;
        }
        // The queue is emptied before the calls, because a ready function may call
        // with_environment again and must not change the list being walked.
        for (auto& ready : std::exchange(waiting_, {}))
          ready(environment_.Get());
        return S_OK;
      });
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, user_data_folder_.wstring().c_str(), make_environment_options().Get(), done.Get());
  if (FAILED(started)) {
    // The handler is not called when the call itself fails.
    done->Invoke(started, nullptr);
  }
}

}  // namespace kestrane::shell::win32::webview2
