#include "shell/gtk/own_popups.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrane::shell::gtk {
namespace {

// Pop-ups open from pop-ups (a submenu of a context menu); a few levels are plenty.
constexpr int kMaxPopupDepth = 8;

// The window a pop-up belongs to: a menu's attach widget's, else the one it is transient for.
GtkWidget* opener_of(GtkWidget* widget) {
  if (GTK_IS_MENU(widget)) {
    if (GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(widget)))
      return attached;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(toplevel))
    return nullptr;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel)); child && GTK_IS_MENU(child)) {
    if (GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(child)))
      return attached;
  }
  return GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(toplevel)));
}

}  // namespace

bool own_popup_has_grab(GtkWindow* window) {
  GtkWidget* widget = gtk_grab_get_current();
  for (int depth = 0; widget && depth < kMaxPopupDepth; ++depth) {
    if (gtk_widget_get_toplevel(widget) == GTK_WIDGET(window))
      return depth > 0;
    widget = opener_of(widget);
  }
  return false;
}

namespace {

// Whether the focus window is own or inside it.
bool focus_inside(Display* display, ::Window own) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on a window inside the panel's: walk up to the root.
  for (int depth = 0; focus != None && focus != PointerRoot && depth < kMaxPopupDepth; ++depth) {
    if (focus == own)
      return true;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count))
      return false;
    if (children)
      XFree(children);
    if (parent == root)
      return false;
    focus = parent;
  }
  return false;
}

}  // namespace

bool holds_input_focus(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
    return false;
  // The focus window may be destroyed by its owner (or from outside) while the tree is walked;
  // X reports that as an error, which would otherwise end the program.
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  gdk_x11_display_error_trap_push(gdk_display);
  const bool inside = focus_inside(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window));
  const bool failed = gdk_x11_display_error_trap_pop(gdk_display) != 0;
  return inside && !failed;
}

}  // namespace kestrane::shell::gtk
