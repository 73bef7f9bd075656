/*
 * Computes the panel's size and position from the values passed in, without state or window calls.
 * `place_panel` takes the monitor's work area or derives one from the tray icon, scales the
 * logical sizes, cuts them to fit and then chooses the edge. All of it stays in doubles until
 * `round_clamped` makes whole pixels at the end.
 */
#include "src/lib/panel_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane {
namespace {

// Converting a double outside the target's range is undefined, hence the clamp: a width of -4
// becomes 0 as an unsigned value. The limits are exact in a double for the 32-bit types used here;
// the maximum of a 64-bit type would not be.
template <class Int>
Int round_clamped(double value) {
  const double rounded = std::round(value);  // halves away from zero
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  // Tested before the clamp, since comparisons with NaN are false and it would reach the cast.
  if (std::isnan(rounded))
    return 0;
  return static_cast<Int>(std::clamp(rounded, lo, hi));
}

// A bar is at most this share of the monitor's extent across it.
constexpr double kMaxBarShare = 1.0 / 8;

}  // namespace

shell::Rect derived_work_area(const shell::Rect& monitor,
                              const std::optional<shell::Rect>& tray_rect) {
  if (!tray_rect)
    return monitor;
  const double cx = tray_rect->x + tray_rect->width / 2;
  const double cy = tray_rect->y + tray_rect->height / 2;
  const double left = cx - monitor.x;
  const double top = cy - monitor.y;
  const double right = monitor.x + monitor.width - cx;
  const double bottom = monitor.y + monitor.height - cy;
  // Written as a negation so that NaN ends here too; a centre exactly on the monitor's edge counts
  // as outside.
  if (!(left > 0 && top > 0 && right > 0 && bottom > 0))
    return monitor;
  // Bars along the top or bottom edge come first, as an icon at the end of one is about as near
  // the side edge.
  const double most_across = monitor.height * kMaxBarShare;
  const double most_along = monitor.width * kMaxBarShare;
  shell::Rect area = monitor;
  // On a 1920 by 1080 monitor a bar may be 135 thick. An icon centred 20 above the bottom gives a
  // bar of 40 and leaves a height of 1040.
  if (2 * std::min(top, bottom) <= most_across) {
    const double bar = 2 * std::min(top, bottom);
    if (bottom <= top) {
      area.height -= bar;
    } else {
      area.y += bar;
      area.height -= bar;
    }
  } else if (2 * std::min(left, right) <= most_along) {
    const double bar = 2 * std::min(left, right);
    if (right <= left) {
      area.width -= bar;
    } else {
      area.x += bar;
      area.width -= bar;
    }
  }
  return area;
}

shell::PhysicalPosition tray_centre(const shell::Rect& tray_rect) {
  const double cx = tray_rect.x + tray_rect.width / 2;
  const double cy = tray_rect.y + tray_rect.height / 2;
  return {static_cast<std::int32_t>(std::trunc(cx)), static_cast<std::int32_t>(std::trunc(cy))};
}

PanelPlacement place_panel(const std::optional<shell::Rect>& tray_rect,
                           const shell::Monitor& monitor, bool wide) {
  const double s = monitor.scale_factor;
  // When no work area is told, `monitor.work_area` is taken as the whole monitor and the tray's
  // bar is cut off it.
  const shell::Rect work_area =
      monitor.work_area_told ? monitor.work_area : derived_work_area(monitor.work_area, tray_rect);
  const double left = work_area.x;
  const double top = work_area.y;
  const double width = work_area.width;
  const double height = work_area.height;

  const double m = kPanelMargin * s;
  // At scale 1.5 in a work area of 1920 by 1040 the margin is 18, the compact width 660, and the
  // height is cut from 1140 to 1004. An area narrower than two margins gives a negative size,
  // which ends as 0.
  const double w = std::min((wide ? kWideWidth : kCompactWidth) * s, width - 2 * m);
  const double h = std::min(kPanelHeight * s, height - 2 * m);

  const double right_x = left + width - w - m;
  const double bottom_y = top + height - h - m;
  const double top_y = top + m;

  // The bottom right corner is the default and stands when there is no tray icon.
  double x = right_x;
  double y = bottom_y;
  if (tray_rect) {
    const double cx = tray_rect->x + tray_rect->width / 2;
    const double cy = tray_rect->y + tray_rect->height / 2;
    // The order matters: an icon above or below the work area is settled first, then one to its
    // side, and only an icon inside it goes by the nearer half. Only a bar on the left moves `x`,
    // as the default already lies on the right.
    if (cy >= top + height) {
      y = bottom_y;
    } else if (cy <= top) {
      y = top_y;
    } else if (cx <= left) {
      x = left + m;
      y = bottom_y;
    } else if (cx >= left + width) {
      y = bottom_y;
    } else if (cy < top + height / 2) {
      y = top_y;
    } else {
      y = bottom_y;
    }
  }
  return {{round_clamped<std::uint32_t>(w), round_clamped<std::uint32_t>(h)},
          {round_clamped<std::int32_t>(x), round_clamped<std::int32_t>(y)}};
}

}  // namespace kestrane
