/*
 * Turns monitor handles and points into work areas and scale factors, and logical lengths into
 * physical pixels. The lookups by point all end in describe_monitor(), which gives nothing for a
 * null handle, while the DPI functions fall back to kDefaultDpi and so never return zero.
 */
#include "shell/win32/monitors.h"

#include <shellscalingapi.h>

#include <cmath>

namespace kestrane::shell::win32 {

UINT monitor_dpi(HMONITOR monitor) {
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (monitor && SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
      dpi_x > 0)
    return dpi_x;
  return kDefaultDpi;
}

UINT window_dpi(HWND window) {
  const UINT dpi = window ? ::GetDpiForWindow(window) : 0;
  return dpi > 0 ? dpi : kDefaultDpi;
}

int scaled(double logical, UINT dpi) {
  // Halves round away from zero: 5 at 144 DPI is 7.5 and gives 8, and -5 gives -8.
  return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

std::optional<Monitor> describe_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the structure states its size.
  info.cbSize = sizeof(info);
  if (!monitor || !::GetMonitorInfoW(monitor, &info))
    return std::nullopt;
  const RECT& work = info.rcWork;
  Monitor described;
  // Left and top can be negative, for a monitor to the left of or above the primary one.
  described.work_area = {static_cast<double>(work.left), static_cast<double>(work.top),
                         static_cast<double>(work.right - work.left),
                         static_cast<double>(work.bottom - work.top)};
  // The cast comes before the division: 144 / 96 gives 1.5, where whole numbers would give 1.
  described.scale_factor = static_cast<double>(monitor_dpi(monitor)) / kDefaultDpi;
  return described;
}

std::optional<Monitor> monitor_at_point(LONG x, LONG y) {
  // A point on no monitor gives a null handle, and so an empty result, rather than the nearest
  // monitor.
  return describe_monitor(::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL));
}

std::optional<Monitor> primary_monitor() {
  return describe_monitor(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace kestrane::shell::win32
