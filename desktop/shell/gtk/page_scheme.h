#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/support/local_requests.h"
#include "shell/support/page_bundle.h"

namespace kestrane::shell::gtk {

class GtkShell;

// Serves the page bundle under the local page origin of the web context, and the script
// bridge's endpoint beside it. The scheme is registered secure and CORS-enabled, without which
// WebKit does not hand top-level loads of a custom scheme to its handler.
void register_page_scheme(WebKitWebContext* context, GtkShell& shell);

// The facts the engine gives about a request of the scheme.
LocalRequest describe_request(const GtkShell& shell, WebKitURISchemeRequest* request);
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name);

// Ends the request with a network error: the page learns nothing, not even a status.
void refuse_request(WebKitURISchemeRequest* request);

// Answers a request of the scheme with a body, a content type and a status.
void finish_request(WebKitURISchemeRequest* request, const std::string& bytes,
                    const std::string& content_type, unsigned status, const char* reason,
                    bool is_page);

}  // namespace kestrane::shell::gtk
