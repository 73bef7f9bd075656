/*
 * Computes the wait from two given times, never a negative one: a last restart at 10 s gives 3 s
 * when now is 12 s, and zero when now is 20 s.
 */
#include "shell/support/restart_pacing.h"

namespace kestrane::shell {

std::chrono::steady_clock::duration restart_delay(
    std::optional<std::chrono::steady_clock::time_point> last_restart,
    std::chrono::steady_clock::time_point now) {
  if (!last_restart)
    return {};
  const auto next = *last_restart + kWebViewRestartInterval;
  return next > now ? next - now : std::chrono::steady_clock::duration{};
}

}  // namespace kestrane::shell
