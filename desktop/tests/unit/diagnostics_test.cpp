/*
 * Captures standard error to check that events get a prefix, that other lines go out bare, and
 * that lines written by several threads at once stay whole.
 */
#include "shell/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::shell {
namespace {

TEST(DiagnosticsTest, EventsCarryThePrefixAndOtherLinesDoNot) {
  ::testing::internal::CaptureStderr();
  report_event("update 1.2.0 downloaded");
  report_line("shortcut <Control><Alt>h unavailable: taken");
  report_event("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] update 1.2.0 downloaded\n"
            "shortcut <Control><Alt>h unavailable: taken\n"
            "[kestrane] \n");
}

// Worker threads report too (the updater, the reconnect loop): their lines must stay whole.
TEST(DiagnosticsTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  const std::string body(300, 'x');
  ::testing::internal::CaptureStderr();
  {
    // Destroying the `jthread` objects at the end of the block joins them, so all 4 × 200 = 800
    // lines are written before the output is read.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&body, t] {
        for (int i = 0; i < kLinesEach; ++i)
          report_event(std::to_string(t) + body);
      });
    }
  }
  std::istringstream out(::testing::internal::GetCapturedStderr());
  int lines = 0;
  for (std::string line; std::getline(out, line); ++lines) {
    // Thread numbers 0 to 3 take one character, so each whole line has 12 + 300 = 312. Two-digit
    // numbers would break this check.
    ASSERT_EQ(line.size(), std::string("[kestrane] 0").size() + body.size()) << line;
    ASSERT_EQ(line.rfind("[kestrane] ", 0), 0u) << line;
  }
  EXPECT_EQ(lines, kThreads * kLinesEach);
}

}  // namespace
}  // namespace kestrane::shell
