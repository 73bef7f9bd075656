#pragma once

#include <string_view>

namespace kestrane::shell {

// The permission manifest and the capability of the application's pages, compiled in.
std::string_view permissions_json();
std::string_view capability_json();

}  // namespace kestrane::shell
