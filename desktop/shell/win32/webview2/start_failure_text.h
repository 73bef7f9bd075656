#pragma once

#include <string>
#include <string_view>

namespace kestrane::shell::win32::webview2 {

// Where Microsoft offers the WebView2 runtime.
inline constexpr const char* kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The text of the box a start failure shows: the standard-error line's, and where to get the
// runtime when its absence is the cause.
std::string start_failure_box_text(std::string_view error);

}  // namespace kestrane::shell::win32::webview2
