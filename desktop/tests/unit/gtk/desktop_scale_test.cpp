#include "shell/gtk/desktop_scale.h"

#include <gtest/gtest.h>

namespace kestrane::shell::gtk {
namespace {

TEST(DesktopScaleTest, TheLargerOfGdksScaleAndTheFontResolutionWinsAndThePageGetsTheRest) {
  const struct {
    int gdk_scale;
    double font_dpi;
    double scale;
    // What the page is zoomed by in the end: the engine's own font zoom times the zoom level.
    double page_zoom;
  } cases[] = {
      {1, 96, 1, 1},  {1, 120, 1.25, 1.25}, {1, 144, 1.5, 1.5}, {1, 192, 2, 2},      {2, 96, 2, 1},
      {2, 120, 2, 1}, {2, 144, 2, 1},       {2, 192, 2, 1},     {2, 240, 2.5, 1.25}, {3, 144, 3, 1},
      {1, 72, 1, 1},  {1, 0, 1, 1},         {1, -1, 1, 1},      {0, 144, 1.5, 1.5},
  };
  for (const auto& c : cases) {
    const double engine_zoom = c.font_dpi > 0 ? c.font_dpi / 96 : 1;
    EXPECT_DOUBLE_EQ(desktop_scale(c.gdk_scale, c.font_dpi), c.scale)
        << "GDK scale " << c.gdk_scale << ", " << c.font_dpi << " dpi";
    EXPECT_DOUBLE_EQ(page_zoom_level(c.gdk_scale, c.font_dpi) * engine_zoom, c.page_zoom)
        << "GDK scale " << c.gdk_scale << ", " << c.font_dpi << " dpi";
  }
}

}  // namespace
}  // namespace kestrane::shell::gtk
