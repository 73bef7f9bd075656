#pragma once

#include <gtk/gtk.h>

namespace kestrane::shell::gtk {

// Another X client may destroy a top-level's X window outright (xdotool windowclose, a task
// manager's force close). GDK would then tear the GdkWindow down beneath the widgets that still
// use it, warn that it was "unexpectedly destroyed", and GTK's unrealizing afterwards trips over
// the frame clock that went with it. Once the window is realized, its DestroyNotify is taken
// before GDK sees it and the widget is destroyed the ordinary way instead (its "destroy" signal
// runs as for any close), with the X errors of its requests on the dead window ignored.
void destroy_with_x_window(GtkWidget* toplevel);

}  // namespace kestrane::shell::gtk
