#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::updater {

// Checks an RFC 3339 date-time ("2025-03-01T12:00:00Z", "2025-03-01t12:00:00.5+02:00"): the
// parser's message when it is not one, nothing when it is.
[[nodiscard]] std::optional<std::string> rfc3339_error(std::string_view text);

}  // namespace kestrane::updater
