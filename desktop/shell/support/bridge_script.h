#pragma once

#include <string_view>

namespace kestrane::shell {

// The script that gives every page of the local origin the bridge object.
std::string_view bridge_script();

}  // namespace kestrane::shell
