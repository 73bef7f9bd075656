#pragma once

namespace kestrane::shell::win32::webview2 {

// The start-failure text when no WebView2 runtime is installed.
inline constexpr const char* kRuntimeMissing =
    "the Microsoft Edge WebView2 Runtime is not installed";

}  // namespace kestrane::shell::win32::webview2
