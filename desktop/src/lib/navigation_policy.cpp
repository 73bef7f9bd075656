/*
 * Decides whether a navigation stays in the panel or leaves it. `allow_navigation` copies the
 * stored server's form out of the AppState, has `decide_navigation` judge the target, and passes a
 * refused one to `open_external`. An address meant for a new window goes straight to
 * `open_external`, without that judgement.
 */
#include "src/lib/navigation_policy.h"

#include "shell/diagnostics.h"
#include "shell/local_origin.h"
#include "src/lib/app_access.h"
#include "src/lib/printable.h"
#include "src/lib/url/url.h"

namespace kestrane {

NavigationVerdict decide_navigation(std::string_view target, std::string_view local_scheme,
                                    std::string_view local_host,
                                    const std::optional<std::string>& server_stored_form) {
  const auto parsed = url::parse(target);
  // An address that does not parse is kept out of the panel, and `opens_externally` then refuses
  // it too, so it opens nowhere.
  if (!parsed)
    return NavigationVerdict::open_external;
  if (parsed->scheme == "data" || parsed->scheme == "blob" || parsed->scheme == "about" ||
      parsed->scheme == local_scheme) {
    return NavigationVerdict::allow;
  }
  if (parsed->host && *parsed->host == local_host)
    return NavigationVerdict::allow;
  const std::string origin = parsed->origin();
  // Without a stored server no origin can match here; an opaque origin, written "null", does not
  // match either.
  if (server_stored_form && origin != "null" && origin == *server_stored_form) {
    return NavigationVerdict::allow;
  }
  return NavigationVerdict::open_external;
}

bool opens_externally(std::string_view url) {
  const auto parsed = url::parse(url);
  return parsed &&
         (parsed->scheme == "mailto" || parsed->scheme == "https" || parsed->scheme == "http");
}

void open_external(shell::Shell& shell, const std::string& url) {
  // The scheme is checked here, so that refused navigations and new windows both pass the same
  // test before the default program is called.
  if (!opens_externally(url))
    return;
  if (const auto opened = shell.open_with_default_program(url); !opened) {
    shell::report_event("could not open " + printable(url) + ": " + printable(opened.error()));
  }
}

bool allow_navigation(shell::Shell& shell, const std::string& url) {
  // The return type is spelled out because the two returns, `nullopt` and a string, differ in
  // type.
  const auto server = app_state(shell).with([](AppState& s) -> std::optional<std::string> {
    if (!s.server)
      return std::nullopt;
    return s.server->stored_form();
  });
  if (decide_navigation(url, shell::kLocalScheme, shell::kLocalHost, server) ==
      NavigationVerdict::allow) {
    return true;
  }
  // The navigation is refused whether or not the opening succeeds.
  open_external(shell, url);
  return false;
}

void refuse_new_window(shell::Shell& shell, const std::string& url) {
  open_external(shell, url);
}

shell::NavigationHandlers panel_navigation_handlers(shell::Shell& shell) {
  return {
      [&shell](const std::string& url) { return allow_navigation(shell, url); },
      [&shell](const std::string& url) { refuse_new_window(shell, url); },
  };
}

}  // namespace kestrane
