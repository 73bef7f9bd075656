#pragma once

namespace kestrane::shell {

// All in the same pixels: the work area's rectangle, the wanted size of a window's inner area,
// and the window manager's frame around it.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct FittedWindow {
  int width = 0, height = 0;  // the inner area
  int x = 0, y = 0;           // the frame's top-left corner
  friend bool operator==(const FittedWindow&, const FittedWindow&) = default;
};

// The window keeps its wanted inner size where the framed window fits the work area and is cut
// to it where not; either way the framed window is centred in the work area.
FittedWindow fit_in_work_area(const Area& work_area, int wanted_width, int wanted_height,
                              const FrameInsets& frame);

}  // namespace kestrane::shell
