#pragma once

#include <expected>
#include <string>

namespace kestrane::shell {

// The result of an operation that gives nothing back: empty when it worked, else the error text.
using Outcome = std::expected<void, std::string>;

}  // namespace kestrane::shell
