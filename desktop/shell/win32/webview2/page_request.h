#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell::win32::webview2 {

// The bundle key a request for the address asks for: its path under the local origin, without
// query or fragment; nothing for an address of another origin.
std::optional<std::string> local_page_key(std::string_view url);

// The header lines of an answer from the page server (CRLF between them, as the web view takes
// them). The application's pages may not be framed by other origins and are never cached.
std::string page_response_headers(std::string_view content_type);

}  // namespace kestrane::shell::win32::webview2
