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

// The child is about to be made see-through: until it draws the whole bin opaque again, the
// bin lays it over its picture or colour. A web view keeps the last picture its page painted and
// copies it onto the window when it shows, before its page paints again; copied, a see-through
// picture is black on a window without alpha.
void fixed_size_bin_expect_see_through_child(GtkWidget* bin);

// Keeps a picture of what the bin shows now, painted under its child instead of the colour until
// it is dropped (or the size changes). A web view hidden for a while drops its own picture of
// the page and draws nothing until the page has painted again; the kept one shows meanwhile.
void fixed_size_bin_keep_picture(GtkWidget* bin);
void fixed_size_bin_drop_picture(GtkWidget* bin);
// Keeps this picture (the bin takes a reference) instead: one the page drew just now, when the
// picture kept at the hide is of a past the page has left. A picture of another size is not kept.
void fixed_size_bin_set_picture(GtkWidget* bin, cairo_surface_t* picture);
// The window about to show first puts the kept picture on the display alone, then the child: a
// web view whose picture was dropped holds up the whole window until its page has painted.
void fixed_size_bin_show_picture_first(GtkWidget* bin);

}  // namespace kestrane::shell::gtk
