#pragma once

#include "shell/win32/webview2/webview2_api.h"

namespace kestrane::shell::win32::webview2 {

// The options the process's one environment is created with: the application's page scheme
// registered as a secure scheme with a host, so that its pages get an origin of their own.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace kestrane::shell::win32::webview2
