#pragma once

#include <string>
#include <string_view>

namespace kestrane::shell {

// The object path where the desktop portal answers a request that a caller with this unique bus
// name (":1.42") made with this handle token; the same rule names the caller's sessions (kind
// "session").
std::string portal_object_path(std::string_view kind, std::string_view unique_name,
                               std::string_view token);

}  // namespace kestrane::shell
