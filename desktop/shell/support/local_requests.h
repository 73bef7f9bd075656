#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell {

// What the engine tells about a request to the local scheme; a page script can set none of it.
struct LocalRequest {
  // The request's web view belongs to one of the application's windows.
  bool from_app_window = false;
  // The Origin header, which the engine sets for script requests of other origins and for
  // synchronous ones, whatever the page does.
  std::optional<std::string> origin;
  // The address the web view shows while the request arrives.
  std::string shown_page;
  // The request loads a document ("Upgrade-Insecure-Requests: 1", which the engine sends with
  // navigations and a no-cors request of a page cannot carry).
  bool document_load = false;
};

// Whether the address is a page of the local origin.
bool is_local_page(std::string_view url);

// Whether a page of the bundle may be handed out. Remote content reads nothing of the application:
// a request carrying another origin is refused, and while a window shows a remote page only a
// document load (the window navigating to a local page) is served; resources such a page asks
// for are not.
bool serves_local_page(const LocalRequest& request);

// Whether the bridge may look at the request's body and dispatch it at all: it comes from a
// window of the application that shows a local page. The capability judges label and origin
// after this.
bool may_reach_bridge(const LocalRequest& request);

// Whether the body of an admitted bridge request can be read safely: only a script's text body,
// which the engine sends as "text/plain;charset=UTF-8". Blobs, form data and buffers (whose
// reading the engine does not support here) arrive with another type or none.
bool bridge_body_readable(std::optional<std::string_view> content_type);

// The answer for a local address the bundle does not hold: a page with a background of its own,
// light or dark as the system is, so that a window on it never shows the pictures its web view
// had before. Served as text/html.
std::string_view not_found_page();

}  // namespace kestrane::shell
