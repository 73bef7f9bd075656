#pragma once

#include <optional>
#include <string>

namespace kestrane::shell::gtk {

// WebKitGTK gives form controls (input, select, button, textarea) the desktop's font at its size
// in points converted at the font resolution, then zooms the page by that resolution over 96 as
// well: at Xft.dpi 144 a control's default text grows by 1.5 twice. A style sheet of the user's
// level sizes it as at 96 dpi, so the page's zoom scales it once; pages that size their controls
// themselves win over it. None is needed at 96 dpi or when the resolution or the size is unknown
// (0 or less).
std::optional<std::string> control_font_style_sheet(double font_dpi, double font_points);

// The style sheet for this desktop: its font resolution and GTK's font (gtk-font-name).
std::optional<std::string> desktop_control_font_style_sheet();

}  // namespace kestrane::shell::gtk
