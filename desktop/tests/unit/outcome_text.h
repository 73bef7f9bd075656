#pragma once

#include <expected>
#include <optional>

namespace kestrane::testing {

// The failure of a result, or nothing when it succeeded: tables compare it with std::nullopt or
// with the expected text.
template <typename T, typename E>
std::optional<E> failure_of(const std::expected<T, E>& result) {
  if (result)
    return std::nullopt;
  return result.error();
}

}  // namespace kestrane::testing
