#include "shell/local_requests.h"

#include "shell/local_origin.h"

namespace kestrane::shell {

bool is_local_page(std::string_view url) {
  const std::string prefix = local_origin() + "/";
  return url.starts_with(prefix);
}

bool serves_local_page(const LocalRequest& request) {
  if (!request.from_app_window)
    return false;
  if (request.origin && *request.origin != local_origin())
    return false;
  return is_local_page(request.shown_page) || request.document_load;
}

bool may_reach_bridge(const LocalRequest& request) {
  return request.from_app_window && is_local_page(request.shown_page);
}

bool bridge_body_readable(std::optional<std::string_view> content_type) {
  // A Blob's own type is lowercased by the engine, so it can never produce this exact text.
  return content_type == "text/plain;charset=UTF-8";
}

}  // namespace kestrane::shell
