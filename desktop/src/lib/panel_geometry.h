#pragma once

#include <cstdint>
#include <optional>

#include "shell/window_shell.h"

namespace kestrane {

inline constexpr double kPanelHeight = 760;
inline constexpr double kCompactWidth = 440;
inline constexpr double kWideWidth = 1320;
inline constexpr double kPanelMargin = 12;

struct PanelPlacement {
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
  friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

// The work area of a monitor whose desktop tells none: the tray's bar is taken to run along the
// top or bottom edge nearer the icon's centre, or else along the nearer side edge, as thick as
// twice the centre's distance from that edge (an icon sits in the middle of its bar); a bar is at
// most an eighth of the monitor across. Without an icon on the monitor, or with one further in
// than a bar reaches, the whole monitor.
shell::Rect derived_work_area(const shell::Rect& monitor,
                              const std::optional<shell::Rect>& tray_rect);

// Where the panel goes on the monitor: against the work area's edge nearest the tray icon, with
// a margin, cut down to fit.
PanelPlacement place_panel(const std::optional<shell::Rect>& tray_rect,
                           const shell::Monitor& monitor, bool wide);

// The point that picks the panel's monitor: the tray icon's centre, truncated toward zero.
shell::PhysicalPosition tray_centre(const shell::Rect& tray_rect);

}  // namespace kestrane
