/*
 * Judges whether a navigation can be put down to the window's own page or may come from a frame.
 * The overload taking WebKit's action only gathers the gesture, the redirect flag and the
 * referrer, and the plain-value overload decides by comparing origins. A separate check of the
 * scheme tells which addresses a frame may load.
 */
#include "shell/gtk/navigation_source.h"

#include <libsoup/soup.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/local_origin.h"

namespace kestrane::shell::gtk {

// Path, query and user info are left out, so two pages of one site compare equal. A port appears
// only when the address names one: port 8443 adds ":8443", while -1 adds nothing.
std::optional<std::string> address_origin(std::string_view url) {
  const std::string text(url);
  GlibPtr<GUri, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get()))
    return std::nullopt;
  std::string origin = std::string(g_uri_get_scheme(uri.get())) + "://" + g_uri_get_host(uri.get());
  if (g_uri_get_port(uri.get()) != -1)
    origin += ":" + std::to_string(g_uri_get_port(uri.get()));
  return origin;
}

NavigationSource navigation_source(bool user_gesture, bool redirect,
                                   const std::optional<std::string>& referrer,
                                   std::string_view shown_page) {
  // A redirect counts as maybe_frame even after a click, since its target was chosen by a server's
  // answer.
  if (!user_gesture || redirect)
    return NavigationSource::maybe_frame;
  // A page sends no referrer when it asks for none; the user's click is then taken as the
  // window's own.
  if (!referrer)
    return NavigationSource::window;
  const auto from = address_origin(*referrer);
  const auto shown = address_origin(shown_page);
  // Both origins must exist before they are compared: two empty optionals would be equal, and two
  // addresses without a host would then pass as the same page.
  return from && shown && *from == *shown ? NavigationSource::window
                                          : NavigationSource::maybe_frame;
}

NavigationSource navigation_source(WebKitNavigationAction* action, const char* shown_page) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  // A request without HTTP headers is treated like one without a referrer, so a user's click on it
  // counts as the window's.
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return navigation_source(webkit_navigation_action_is_user_gesture(action) != FALSE,
                           webkit_navigation_action_is_redirect(action) != FALSE,
                           referrer ? std::optional<std::string>(referrer) : std::nullopt,
                           shown_page ? shown_page : "");
}

bool loads_in_frame(std::string_view url) {
  const std::string text(url);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // lower-cased, owned by GLib
  if (!scheme)
    return false;
  const std::string_view s(scheme);
  // This is a list of what is allowed, so a scheme not named here is refused.
  return s == "http" || s == "https" || s == "data" || s == "blob" || s == "about" ||
         s == kLocalScheme;
}

}  // namespace kestrane::shell::gtk
