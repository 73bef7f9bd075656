#pragma once

#include <windows.h>

#include <optional>

#include "shell/window_shell.h"

namespace kestrane::shell::win32 {

inline constexpr UINT kDefaultDpi = 96;

// The monitor's work area (without the taskbar) in physical pixels and its scale (DPI / 96).
std::optional<Monitor> describe_monitor(HMONITOR monitor);
std::optional<Monitor> monitor_at_point(LONG x, LONG y);
std::optional<Monitor> primary_monitor();

// The monitor's effective DPI; 96 when the system cannot tell.
UINT monitor_dpi(HMONITOR monitor);
// The window's DPI; 96 when the system cannot tell.
UINT window_dpi(HWND window);

// Logical pixels at the DPI, rounded to whole physical pixels.
int scaled(double logical, UINT dpi);

}  // namespace kestrane::shell::win32
