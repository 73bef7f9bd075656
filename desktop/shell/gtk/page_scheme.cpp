/*
 * Routes each request of the local scheme by the host in its URI, either to the bridge endpoint or
 * to the page bundle. A page request must first pass serves_local_page, which judges the facts
 * that describe_request collects about the view and headers it came from. Page requests end in
 * refuse_request or finish_request, which complete the WebKit request. The shell given at
 * registration is kept as a bare pointer for the handler, so it must outlive the requests of the
 * scheme.
 */
#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/bridge_endpoint.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/local_origin.h"

namespace kestrane::shell::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  auto& shell = *static_cast<GtkShell*>(user_data);
  // The path stays percent-encoded, so "/a%2Fb" is looked up as written and the escape never turns
  // into a separator. A URI that does not parse leaves host null and path empty.
  GlibPtr<GUri, g_uri_unref> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  const std::string_view path = uri ? g_uri_get_path(uri.get()) : "";
  if (host && std::string_view(host) == kBridgeHost && path.starts_with('/')) {
    handle_bridge_request(shell, request, path.substr(1));
    return;
  }
  // Decided before the bundle is searched, so a refused sender cannot tell an existing page from a
  // missing one.
  if (!serves_local_page(describe_request(shell, request))) {
    refuse_request(request);
    return;
  }
  // Another host, or none, gives the same 404 as a path the bundle lacks.
  auto page =
      host && std::string_view(host) == kLocalHost ? shell.bundle().find(path) : std::nullopt;
  if (!page) {
    finish_request(request, std::string(not_found_page()), "text/html; charset=utf-8", 404,
                   "Not Found", true);
    return;
  }
  finish_request(request, page->bytes, page->content_type, 200, "OK", true);
}

}  // namespace

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value)
    return std::nullopt;
  return std::string(value);
}

// A missing Upgrade-Insecure-Requests header compares unequal to "1", so document_load is then
// false. A view that shows nothing yet has a null URI, which becomes "" because a string cannot be
// built from null.
LocalRequest describe_request(const GtkShell& shell, WebKitURISchemeRequest* request) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
  return {
      .from_app_window = web_view && shell.label_of(web_view).has_value(),
      .origin = request_header(request, "Origin"),
      .shown_page = shown ? shown : "",
      .document_load = request_header(request, "Upgrade-Insecure-Requests") == "1",
  };
}

void refuse_request(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_request(WebKitURISchemeRequest* request, const std::string& bytes,
                    const std::string& content_type, unsigned status, const char* reason,
                    bool is_page) {
  // g_bytes_new copies the body: WebKit may read the stream after this function has returned and
  // the caller's string is gone.
  GlibPtr<GBytes, g_bytes_unref> data(g_bytes_new(bytes.data(), bytes.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The application's pages may not be framed by other origins, such as the dashboard.
  if (is_page)
    soup_message_headers_append(headers, "X-Frame-Options", "SAMEORIGIN");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Only the application's own pages may read the bridge's answers.
  if (!is_page)
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", local_origin().c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void register_page_scheme(WebKitWebContext* context, GtkShell& shell) {
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrane::shell::gtk
