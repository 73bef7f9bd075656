#pragma once

#include <webkit2/webkit2.h>

#include "shell/page_bundle.h"

namespace kestrane::shell::gtk {

// Serves the page bundle under the local page origin of the web context. The scheme is
// registered secure and CORS-enabled, without which WebKit does not hand top-level loads of a
// custom scheme to its handler.
void register_page_scheme(WebKitWebContext* context, const PageBundle& bundle);

}  // namespace kestrane::shell::gtk
