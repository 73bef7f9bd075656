#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/page_bundle.h"

namespace kestrane::shell::gtk {

class GtkShell;

// Serves the page bundle under the local page origin of the web context, and the script
// bridge's endpoint beside it. The scheme is registered secure and CORS-enabled, without which
// WebKit does not hand top-level loads of a custom scheme to its handler.
void register_page_scheme(WebKitWebContext* context, GtkShell& shell);

// Answers a request of the scheme with a body, a content type and a status.
void finish_request(WebKitURISchemeRequest* request, const std::string& bytes,
                    const std::string& content_type, unsigned status, const char* reason,
                    bool is_page);

}  // namespace kestrane::shell::gtk
