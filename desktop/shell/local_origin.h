#pragma once

#include <string>
#include <string_view>

namespace kestrane::shell {

// The application's own pages are served under this origin from the page bundle. The ".invalid"
// top-level domain is reserved and never resolves, so no network host can share the name.
inline constexpr std::string_view kLocalScheme = "kestrane";
inline constexpr std::string_view kLocalHost = "kestrane.invalid";
// The script bridge's endpoint: a host of its own, so that calls are cross-origin requests.
inline constexpr std::string_view kBridgeHost = "bridge.kestrane.invalid";

inline std::string local_origin() {
  return std::string(kLocalScheme) + "://" + std::string(kLocalHost);
}

}  // namespace kestrane::shell
