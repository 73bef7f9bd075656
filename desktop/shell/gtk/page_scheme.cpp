#include "shell/gtk/page_scheme.h"

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/local_origin.h"

namespace kestrane::shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, std::string bytes, const std::string& content_type,
            int status, const char* reason) {
  const auto size = static_cast<gint64>(bytes.size());
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& bundle = *static_cast<const PageBundle*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::optional<Page> page;
  if (parsed) {
    const char* host = g_uri_get_host(parsed);
    if (host && std::string_view(host) == kLocalHost)
      page = bundle.find(g_uri_get_path(parsed));
    g_uri_unref(parsed);
  }
  if (!page) {
    finish(request, "Not Found", "text/plain", 404, "Not Found");
    return;
  }
  finish(request, std::move(page->bytes), page->content_type, 200, "OK");
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageBundle& bundle) {
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<PageBundle*>(&bundle), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrane::shell::gtk
