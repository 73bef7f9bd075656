#pragma once

#include <string>

namespace kestrane::shell::win32 {

// The system's text for an error code (GetLastError, an HRESULT), in one line.
std::string system_error_text(unsigned long code);

}  // namespace kestrane::shell::win32
