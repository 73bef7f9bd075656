#pragma once

#include <chrono>
#include <optional>

namespace kestrane::shell {

// A web view whose web process keeps dying is restarted at most once per this interval.
inline constexpr std::chrono::seconds kWebViewRestartInterval{5};

// How long to wait before restarting a web view whose web process just died, given when it was
// last restarted: at once the first time or after a quiet interval, otherwise when the interval
// since the last restart is over.
std::chrono::steady_clock::duration restart_delay(
    std::optional<std::chrono::steady_clock::time_point> last_restart,
    std::chrono::steady_clock::time_point now);

}  // namespace kestrane::shell
