#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell::gtk {

// The engine asks about the navigations of a page's frames the same way as about the window's
// own, and does not say which frame navigates. A click or a form the user sent from the shown
// page is the window's own; any other navigation may be a frame's.
enum class NavigationSource {
  window,       // the window's own page navigates: the application's policy decides now
  maybe_frame,  // a frame's, or the window's without the user: judged again by its answer
};

// Scheme, host and port of an absolute address; nothing for an address without an origin.
std::optional<std::string> address_origin(std::string_view url);

NavigationSource navigation_source(bool user_gesture, bool redirect,
                                   const std::optional<std::string>& referrer,
                                   std::string_view shown_page);

NavigationSource navigation_source(WebKitNavigationAction* action, const char* shown_page);

// Whether a frame may load the address at all: a page, not a mail address, a telephone number
// or a file of this computer.
bool loads_in_frame(std::string_view url);

}  // namespace kestrane::shell::gtk
