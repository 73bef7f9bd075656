#pragma once

#include <string_view>

namespace kestrane::shell::win32::webview2 {

// Shows the start failure in a message box and waits until the user closes it. A program
// started from the desktop has no console, so the box is all the user sees of the failure.
void show_start_failure(std::string_view error);

}  // namespace kestrane::shell::win32::webview2
