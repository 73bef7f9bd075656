/*
 * Decides from the engine's facts about a request whether a page is served and whether the bridge
 * takes it. The functions keep no state, and both gates demand an application window first.
 */
#include "shell/support/local_requests.h"

#include "shell/local_origin.h"

namespace kestrane::shell {

bool is_local_page(std::string_view url) {
  const std::string prefix = local_origin() + "/";
  return url.starts_with(prefix);
}

bool serves_local_page(const LocalRequest& request) {
  if (!request.from_app_window)
    return false;
  // A request without an Origin header passes this test; the shown page or the document load then
  // decides.
  if (request.origin && *request.origin != local_origin())
    return false;
  return is_local_page(request.shown_page) || request.document_load;
}

bool may_reach_bridge(const LocalRequest& request) {
  return request.from_app_window && is_local_page(request.shown_page);
}

bool bridge_body_readable(std::optional<std::string_view> content_type) {
  // A Blob's own type is lowercased by the engine, so it can never produce this exact text.
  return content_type == "text/plain;charset=UTF-8";
}

std::string_view not_found_page() {
  return R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Not Found</title>
<style>
:root { color-scheme: light dark; background: #f6f6f6; color: #1a1a1a; }
@media (prefers-color-scheme: dark) { :root { background: #1e1e1e; color: #f0f0f0; } }
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center;
       font: 15px system-ui, sans-serif; }
</style>
</head>
<body><p>Not Found</p></body>
</html>
)html";
}

}  // namespace kestrane::shell
