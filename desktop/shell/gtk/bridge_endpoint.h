#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace kestrane::shell::gtk {

class GtkShell;

// A page's bridge request: the calling window is the web view WebKit names for the request and
// the origin is the Origin header the engine sets, neither of which a page script can forge.
void handle_bridge_request(GtkShell& shell, WebKitURISchemeRequest* request,
                           std::string_view action);

}  // namespace kestrane::shell::gtk
