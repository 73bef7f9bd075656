#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell::win32 {

// UTF-8 to UTF-16 for the system's wide calls; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 from the system to UTF-8; nothing when the text is not valid UTF-16.
std::optional<std::string> narrow(std::wstring_view text);

// The system's text for an error code (GetLastError, an HRESULT), in one line.
std::string system_error_text(unsigned long code);

}  // namespace kestrane::shell::win32
