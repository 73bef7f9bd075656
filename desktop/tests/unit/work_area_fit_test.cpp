/*
 * Checks how a wanted window size is cut to a work area and centred together with its frame.
 */
#include "shell/support/work_area_fit.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

struct FitCase {
  const char* name;
  Area work_area;
  FrameInsets frame;
  FittedWindow expected;
};

// The settings window wants 520 x 830 inside a frame.
TEST(WorkAreaFitTest, KeepsTheWantedSizeWhereItFitsAndCutsItWhereNot) {
  // The insets add 2 to the width and 28 to the height. On 1366 x 738 the height becomes 738 - 28
  // = 710 and x is (1366 - 522) / 2 = 422. Sizes stop at 1, so the last case centres a 3 x 29
  // frame and gets negative offsets.
  const FrameInsets openbox{1, 23, 1, 5};
  const FitCase cases[] = {
      {"fits: centred frame", {0, 0, 1920, 1050}, openbox, {520, 830, 699, 96}},
      {"1366 x 768 under a bar", {0, 0, 1366, 738}, openbox, {520, 710, 422, 0}},
      {"scale 2 on 1920 x 1080", {0, 0, 960, 525}, openbox, {520, 497, 219, 0}},
      {"bar at the top", {0, 30, 1366, 738}, openbox, {520, 710, 422, 30}},
      {"too narrow as well", {100, 0, 400, 300}, openbox, {398, 272, 100, 0}},
      {"no frame", {0, 0, 1366, 738}, {}, {520, 738, 423, 0}},
      {"exactly fits", {0, 0, 522, 858}, openbox, {520, 830, 0, 0}},
      {"smaller than the frame", {0, 0, 1, 10}, openbox, {1, 1, -1, -9}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_in_work_area(c.work_area, 520, 830, c.frame), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrane::shell
