/*
 * Finds where a window may go: the usable rectangle of its monitor, whether the X root window
 * publishes such a rectangle, and how thick the frame around the window is. The functions share no
 * state and ask GDK or the X server at each call.
 */
#include "shell/gtk/work_area_placement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>

namespace kestrane::shell::gtk {
namespace {

struct XFreeData {
  void operator()(unsigned char* data) const { XFree(data); }
};

}  // namespace

std::optional<Area> work_area_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // A realized window that is not mapped has a GdkWindow but no settled place on a monitor, so
  // both are tested.
  GdkMonitor* monitor = gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window))
                            ? gdk_display_get_monitor_at_window(display, gdk_window)
                            : gdk_display_get_primary_monitor(display);
  if (!monitor)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor)
    return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Area{area.x, area.y, area.width, area.height};
}

bool desktop_tells_work_area(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display))
    return false;
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(x_display, gdk_x11_get_default_root_xwindow(),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA"), 0, 4,
                         False, XA_CARDINAL, &type, &format, &items, &after, &data);
  const std::unique_ptr<unsigned char, XFreeData> owned(data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  // A missing property also returns Success, with type None, hence the further tests. Four items
  // hold one desktop's x, y, width and height.
  return !failed && status == Success && type == XA_CARDINAL && format == 32 && items >= 4;
}

FrameInsets frame_insets_of(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window)
    return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int width = gdk_window_get_width(gdk_window);
  const int height = gdk_window_get_height(gdk_window);
  // A frame at (100, 50) of 820x640 around a window at (110, 80) of 800x600 gives 10 left, 30 top,
  // 920 - 910 = 10 right and 690 - 680 = 10 bottom.
  return {x - frame.x, y - frame.y, frame.x + frame.width - (x + width),
          frame.y + frame.height - (y + height)};
}

}  // namespace kestrane::shell::gtk
