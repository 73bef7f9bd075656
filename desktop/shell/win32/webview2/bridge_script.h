#pragma once

#include <string_view>

namespace kestrane::shell::win32::webview2 {

// The script the web view runs in every document before the document's own: in a top-level page
// of the local origin it defines the bridge object; anywhere else it does nothing.
std::string_view webview2_bridge_script();

}  // namespace kestrane::shell::win32::webview2
