/*
 * Checks the arithmetic that puts the panel in a corner of the screen. place_panel takes the tray
 * icon, the monitor and the wide flag and yields a size and a position in physical pixels. Where
 * the desktop reports no work area, derived_work_area first guesses the bar from the icon, and the
 * placement then stays clear of it. Centre truncation and the opacity conversion are tested at the
 * end.
 */
#include "src/lib/panel_geometry.h"

#include "shell/opacity.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// A Rect reads x, y, width, height, and the expected placement reads size first, then position.
struct PlacementCase {
  const char* name;
  std::optional<shell::Rect> tray;
  shell::Monitor monitor;
  bool wide;
  PanelPlacement expected;
};

TEST(PanelGeometryTest, PlacesThePanelBesideTheTray) {
  // The panel is 440x760, or 1320x760 when wide, with a margin of 12, all times the scale. At 1.5
  // that is 660x1140 with a margin of 18: x is 2560-660-18 = 1882 and y is 1400-1140-18 = 242. A
  // work area of 1280x680 cuts the wide panel to 1256x656, and one smaller than both margins gives
  // size 0, not a negative one.
  const PlacementCase cases[] = {
      {"no tray click, compact",
       std::nullopt,
       {{0, 0, 1920, 1040}, 1},
       false,
       {{440, 760}, {1468, 268}}},
      {"no tray click, wide",
       std::nullopt,
       {{0, 0, 1920, 1040}, 1},
       true,
       {{1320, 760}, {588, 268}}},
      {"scale 1.5", std::nullopt, {{0, 0, 2560, 1400}, 1.5}, false, {{660, 1140}, {1882, 242}}},
      {"scale 1.25", std::nullopt, {{0, 0, 1920, 1032}, 1.25}, false, {{550, 950}, {1355, 67}}},
      {"small work area", std::nullopt, {{0, 0, 1280, 680}, 1}, true, {{1256, 656}, {12, 12}}},
      {"taskbar at the top",
       shell::Rect{1800, 4, 24, 32},
       {{0, 40, 1920, 1040}, 1},
       false,
       {{440, 760}, {1468, 52}}},
      {"taskbar on the left",
       shell::Rect{12, 1000, 24, 24},
       {{48, 0, 1872, 1080}, 1},
       false,
       {{440, 760}, {60, 308}}},
      {"taskbar on the right",
       shell::Rect{1884, 1000, 24, 24},
       {{0, 0, 1872, 1080}, 1},
       false,
       {{440, 760}, {1420, 308}}},
      {"taskbar at the bottom",
       shell::Rect{1800, 1055, 22, 22},
       {{0, 0, 1920, 1050}, 1},
       false,
       {{440, 760}, {1468, 278}}},
      {"icon in the upper half",
       shell::Rect{900, 100, 22, 22},
       {{0, 0, 1920, 1080}, 1},
       false,
       {{440, 760}, {1468, 12}}},
      {"icon in the lower half",
       shell::Rect{900, 900, 22, 22},
       {{0, 0, 1920, 1080}, 1},
       false,
       {{440, 760}, {1468, 308}}},
      {"work area smaller than the margins",
       std::nullopt,
       {{0, 0, 10, 10}, 1},
       false,
       {{0, 0}, {12, 12}}},
  };
  for (const auto& c : cases) {
    // The icon's half of the screen picks top or bottom. Horizontally the panel keeps to the
    // right, even for an icon at x 900, and goes left only where the icon lies left of the work
    // area.
    const PanelPlacement got = place_panel(c.tray, c.monitor, c.wide);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.size.width << "x" << got.size.height
                               << " at " << got.position.x << "," << got.position.y;
  }
}

TEST(PanelGeometryTest, DerivesTheWorkAreaFromTheTrayIconWhereTheDesktopTellsNone) {
  struct Case {
    const char* name;
    std::optional<shell::Rect> tray;
    shell::Rect monitor;
    shell::Rect expected;
  };
  const shell::Rect screen{0, 0, 1920, 1080};
  // The bar is taken to be centred on the icon: an icon at y 1058, 20 high, leaves 2 pixels below
  // it on a 1080 screen, so the bar is 2+20+2 = 24 and the area 1056 high. An icon far from the
  // edges, on another monitor or hanging over the edge (1070+20 is more than 1080) leaves the
  // monitor's area whole.
  const Case cases[] = {
      {"no tray click", std::nullopt, screen, screen},
      {"bar at the bottom", shell::Rect{1890, 1058, 20, 20}, screen, {0, 0, 1920, 1056}},
      {"bar at the top", shell::Rect{1890, 2, 20, 20}, screen, {0, 24, 1920, 1056}},
      {"bar on the left", shell::Rect{5, 490, 20, 20}, screen, {30, 0, 1890, 1080}},
      {"bar on the right", shell::Rect{1900, 490, 20, 20}, screen, {0, 0, 1900, 1080}},
      {"corner: the bottom edge wins", shell::Rect{1900, 1060, 20, 20}, screen, {0, 0, 1920, 1060}},
      {"second monitor, bar at its bottom",
       shell::Rect{3100, 1002, 20, 20},
       {1920, 0, 1280, 1024},
       {1920, 0, 1280, 1000}},
      {"icon too far in for a bar", shell::Rect{890, 890, 20, 20}, screen, screen},
      {"icon on another monitor", shell::Rect{1990, 490, 20, 20}, screen, screen},
      {"icon on the monitor's edge", shell::Rect{1890, 1070, 20, 20}, screen, screen},
  };
  for (const auto& c : cases) {
    const shell::Rect got = derived_work_area(c.monitor, c.tray);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.width << "x" << got.height << " at "
                               << got.x << "," << got.y;
  }
}

TEST(PanelGeometryTest, PlacesThePanelInsideTheDerivedWorkArea) {
  const shell::Monitor untold{{0, 0, 1920, 1080}, 1, false};
  // With the bar at the bottom y is 1056-760-12 = 284, against 308 on the full height. The last
  // case has the same icon but a work area the desktop did report, so nothing is derived.
  const PlacementCase cases[] = {
      {"bar at the bottom",
       shell::Rect{1890, 1058, 20, 20},
       untold,
       false,
       {{440, 760}, {1468, 284}}},
      {"bar at the top", shell::Rect{1890, 2, 20, 20}, untold, false, {{440, 760}, {1468, 36}}},
      {"bar on the left", shell::Rect{5, 990, 20, 20}, untold, false, {{440, 760}, {42, 308}}},
      {"no tray click", std::nullopt, untold, false, {{440, 760}, {1468, 308}}},
      {"a told work area is kept",
       shell::Rect{1890, 1058, 20, 20},
       {{0, 0, 1920, 1080}, 1, true},
       false,
       {{440, 760}, {1468, 308}}},
  };
  for (const auto& c : cases) {
    const PanelPlacement got = place_panel(c.tray, c.monitor, c.wide);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.size.width << "x" << got.size.height
                               << " at " << got.position.x << "," << got.position.y;
  }
}

TEST(PanelGeometryTest, TrayCentreTruncatesTowardZero) {
  EXPECT_EQ(tray_centre({10, 20, 5, 5}), (shell::PhysicalPosition{12, 22}));
  // -10 + 2.5 is -7.5 and becomes -7; rounding down would give -8.
  EXPECT_EQ(tray_centre({-10, -20, 5, 5}), (shell::PhysicalPosition{-7, -17}));
}

TEST(PanelGeometryTest, OpacityAlpha) {
  // Opacity is held between 0.5 and 1, then scaled to 255 and rounded: 0.5 gives 127.5 and so 128,
  // and 0.1 gives the same.
  const std::pair<double, int> cases[] = {{0.5, 128}, {0.55, 140}, {0.75, 191}, {0.95, 242},
                                          {1.0, 255}, {0.1, 128},  {2.0, 255}};
  for (const auto& [opacity, alpha] : cases)
    EXPECT_EQ(shell::opacity_alpha(opacity), alpha) << opacity;
}

}  // namespace
}  // namespace kestrane
