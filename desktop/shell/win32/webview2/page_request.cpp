/*
 * Maps request addresses to page keys and writes the headers of the answers.
 */
#include "shell/win32/webview2/page_request.h"

#include "shell/local_origin.h"

namespace kestrane::shell::win32::webview2 {

std::optional<std::string> local_page_key(std::string_view url) {
  const std::string origin = local_origin();
  // The slash must follow directly, or a longer host that merely begins with the origin would
  // match.
  if (!url.starts_with(origin) || url.size() == origin.size() || url[origin.size()] != '/')
    return std::nullopt;
  const std::string_view rest = url.substr(origin.size());
  // "/a.js?v=1#t" gives "/a.js"; without either mark the whole rest is kept.
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string page_response_headers(std::string_view content_type) {
  return "Content-Type: " + std::string(content_type) +
         "\r\nX-Frame-Options: SAMEORIGIN\r\nCache-Control: no-store";
}

}  // namespace kestrane::shell::win32::webview2
