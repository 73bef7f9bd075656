#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/outcome.h"

namespace kestrane::updater {

// Checks an RFC 3339 date-time ("2025-03-01T12:00:00Z", "2025-03-01t12:00:00.5+02:00"); fails
// with the parser's message when it is not one.
[[nodiscard]] shell::Outcome check_rfc3339(std::string_view text);

}  // namespace kestrane::updater
