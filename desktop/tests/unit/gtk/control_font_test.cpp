/*
 * Checks the style sheet that control_font_style_sheet returns for a font resolution and a point
 * size.
 */
#include "shell/gtk/control_font.h"

#include <gtest/gtest.h>

namespace kestrane::shell::gtk {
namespace {

TEST(ControlFontTest, ControlsGetTheDesktopFontsSizeAt96DpiUnlessNothingIsToMend) {
  const struct {
    double font_dpi;
    double font_points;
    // Points become pixels at 96 dpi, fractions dropped: 11 pt is 11 * 96 / 72 = 14.67, so 14px.
    std::optional<std::string> sheet;
  } cases[] = {
      {144, 10, "input, textarea, select, button { font-size: 13px; }"},
      {120, 11, "input, textarea, select, button { font-size: 14px; }"},
      {192, 10.5, "input, textarea, select, button { font-size: 14px; }"},
      {96, 10, std::nullopt},
      {0, 10, std::nullopt},
      {-1, 10, std::nullopt},
      {144, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control_font_style_sheet(c.font_dpi, c.font_points), c.sheet)
        << c.font_dpi << " dpi, " << c.font_points << " pt";
  }
}

}  // namespace
}  // namespace kestrane::shell::gtk
