#pragma once

namespace kestrane::shell::gtk {

// Physical pixels per logical pixel of the application on an X11 desktop.
//
// GDK scales windows by whole numbers only (GDK_SCALE, or the desktop's window scaling factor);
// desktops scaled by a fraction, say 1.5, set the font resolution instead (Xft.dpi: 144). That
// resolution counts physical pixels: a 2x desktop sets both GDK_SCALE=2 and Xft.dpi: 192. So
// the desktop's scale is the larger of GDK's scale and the font resolution over 96: a 1.5x
// desktop at GDK scale 1 gets 1.5, a 2x one gets 2 whichever way it says so, and a resolution
// below GDK's scale (GDK_SCALE=2 with the default 96 dpi) keeps GDK's scale. A resolution that
// is unknown (0 or less) counts as 96.
double desktop_scale(int gdk_scale, double font_dpi);

// The zoom level to give a web view so that its page is zoomed by desktop_scale over GDK's scale
// (GDK already draws each logical pixel as gdk_scale physical ones). WebKitGTK zooms every page
// by the font resolution over 96 on its own, and the zoom level multiplies that.
double page_zoom_level(int gdk_scale, double font_dpi);

// The font resolution GDK and WebKit use on the default screen (Xft.dpi, with GDK_DPI_SCALE
// applied), or a value of 0 or less when it is unknown.
double screen_font_dpi();

}  // namespace kestrane::shell::gtk
