#include "shell/support/restart_pacing.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

TEST(RestartPacingTest, RestartsAtOnceUnlessTheLastRestartIsRecent) {
  const steady_clock::time_point now{seconds(100)};
  const struct {
    std::optional<steady_clock::time_point> last;
    steady_clock::duration delay;
  } cases[] = {
      {std::nullopt, {}},
      {now - seconds(60), {}},
      {now - kWebViewRestartInterval, {}},
      {now - seconds(1), kWebViewRestartInterval - seconds(1)},
      {now, kWebViewRestartInterval},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restart_delay(c.last, now), c.delay);
  }
}

}  // namespace
}  // namespace kestrane::shell
