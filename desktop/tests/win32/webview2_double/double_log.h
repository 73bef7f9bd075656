#pragma once

#include <string>
#include <string_view>

namespace webview2_double {

// One line on standard error, "[webview2-double] " and the text, flushed at once.
void log_line(std::string_view text);

std::string narrow(const wchar_t* text);
std::wstring widen(std::string_view text);
std::string base64(std::string_view bytes);

}  // namespace webview2_double
