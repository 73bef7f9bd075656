/*
 * Builds the object path by text alone: kind "request", name ":1.42" and token "t1" give
 * /org/freedesktop/portal/desktop/request/1_42/t1.
 */
#include "shell/support/portal_request.h"

namespace kestrane::shell {

std::string portal_object_path(std::string_view kind, std::string_view unique_name,
                               std::string_view token) {
  std::string sender;
  // Elements of a D-Bus object path allow neither ':' nor '.'.
  for (char c : unique_name.starts_with(':') ? unique_name.substr(1) : unique_name)
    sender += c == '.' ? '_' : c;
  std::string path = "/org/freedesktop/portal/desktop/";
  path.append(kind).append("/").append(sender).append("/").append(token);
  return path;
}

}  // namespace kestrane::shell
