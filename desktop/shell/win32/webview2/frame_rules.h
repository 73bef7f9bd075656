#pragma once

#include <string_view>

namespace kestrane::shell::win32::webview2 {

// Whether a frame inside a window's page may load the address: a web page, not a mail address,
// a telephone number or a file of this computer, and never one of the application's own pages,
// which no other page may show inside itself.
bool frame_may_load(std::string_view url);

}  // namespace kestrane::shell::win32::webview2
