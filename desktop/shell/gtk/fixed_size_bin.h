#pragma once

#include <gtk/gtk.h>

namespace kestrane::shell::gtk {

// A container of one child that asks for exactly the size it is given, whatever the child
// asks for. A web view asks for its page's size (a long dashboard is thousands of pixels tall),
// which would grow a window that is not resizable past the size it was set to.
GtkWidget* fixed_size_bin_new(int width, int height);

// Sets the size in logical pixels; the window holding the bin follows at its next resize.
void fixed_size_bin_set_size(GtkWidget* bin, int width, int height);

// Paints the bin in this colour under its child, where the child draws nothing yet.
void fixed_size_bin_set_background(GtkWidget* bin, const GdkRGBA& colour);

}  // namespace kestrane::shell::gtk
