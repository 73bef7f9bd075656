/*
 * Fits and centres a framed window by running the same one-dimensional calculation across and
 * down.
 */
#include "shell/support/work_area_fit.h"

#include <algorithm>

namespace kestrane::shell {
namespace {

struct Span {
  int inner = 0, start = 0;
};

Span fit_span(int area_start, int area_length, int wanted, int frame_before, int frame_after) {
  const int frame = frame_before + frame_after;
  // At least one pixel remains even if the frame alone fills the area.
  const int inner = std::max(1, std::min(wanted, area_length - frame));
  // In an area of 1000 from 0, a wanted 800 with frame 10 + 30 starts at (1000 - 840) / 2 = 80; a
  // wanted 1200 is cut to 960 and starts at 0.
  return {inner, area_start + (area_length - (inner + frame)) / 2};
}

}  // namespace

FittedWindow fit_in_work_area(const Area& work_area, int wanted_width, int wanted_height,
                              const FrameInsets& frame) {
  const Span across = fit_span(work_area.x, work_area.width, wanted_width, frame.left, frame.right);
  const Span down = fit_span(work_area.y, work_area.height, wanted_height, frame.top, frame.bottom);
  return {across.inner, down.inner, across.start, down.start};
}

}  // namespace kestrane::shell
