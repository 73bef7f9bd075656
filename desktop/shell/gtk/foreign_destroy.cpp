/*
 * Installs a GDK event filter on the top-level's X window while the widget is realized. When a
 * DestroyNotify for that window arrives, the filter takes itself off, destroys the widget and
 * swallows the event; other events pass on to GDK.
 */
#include "shell/gtk/foreign_destroy.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrane::shell::gtk {
namespace {

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  GtkWidget* toplevel = GTK_WIDGET(data);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (event->type != DestroyNotify || !window || !GDK_IS_X11_WINDOW(window) ||
      event->xdestroywindow.window != GDK_WINDOW_XID(window)) {
    return GDK_FILTER_CONTINUE;
  }
  gdk_window_remove_filter(window, on_x_event, toplevel);
  GdkDisplay* display = gdk_window_get_display(window);
  // Unrealizing unmaps and destroys the X window, which is gone already.
  gdk_x11_display_error_trap_push(display);
  gtk_widget_destroy(toplevel);
  gdk_x11_display_error_trap_pop_ignored(display);
  return GDK_FILTER_REMOVE;
}

void on_realize(GtkWidget* toplevel, gpointer) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window && GDK_IS_X11_WINDOW(window))
    gdk_window_add_filter(window, on_x_event, toplevel);
}

void on_unrealize(GtkWidget* toplevel, gpointer) {
  if (GdkWindow* window = gtk_widget_get_window(toplevel))
    gdk_window_remove_filter(window, on_x_event, toplevel);
}

}  // namespace

void destroy_with_x_window(GtkWidget* toplevel) {
  // On realize the GdkWindow exists only once the default handler has run, so this handler comes
  // after it; the unrealize handler comes before the default one, while the window is still there
  // to remove the filter from.
  g_signal_connect_after(toplevel, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(toplevel, "unrealize", G_CALLBACK(on_unrealize), nullptr);
  if (gtk_widget_get_realized(toplevel))
    on_realize(toplevel, nullptr);
}

}  // namespace kestrane::shell::gtk
