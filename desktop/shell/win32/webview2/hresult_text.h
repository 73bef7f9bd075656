#pragma once

#include <string>

#include <windows.h>

namespace kestrane::shell::win32::webview2 {

// An error code as Windows' documentation writes it, e.g. "0x80070002".
std::string hresult_text(HRESULT result);

}  // namespace kestrane::shell::win32::webview2
