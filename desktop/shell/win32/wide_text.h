#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell::win32 {

// UTF-16 from the system to UTF-8; nothing when the text is not valid UTF-16 (shell/utf16.h
// converts such text with replacement characters instead).
std::optional<std::string> strict_utf8(std::wstring_view text);

// The system's text for an error code (GetLastError, an HRESULT), in one line.
std::string system_error_text(unsigned long code);

}  // namespace kestrane::shell::win32
