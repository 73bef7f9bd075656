#include "shell/gtk/fixed_size_bin.h"

#include <algorithm>

namespace kestrane::shell::gtk {
namespace {

struct FixedSizeBin {
  GtkBin parent;
  int width;
  int height;
  bool has_background;
  GdkRGBA background;
};

struct FixedSizeBinClass {
  GtkBinClass parent_class;
};

G_DEFINE_TYPE(FixedSizeBin, fixed_size_bin, GTK_TYPE_BIN)

FixedSizeBin* as_bin(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, fixed_size_bin_get_type(), FixedSizeBin);
}

void preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = as_bin(widget)->width;
}

void preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = as_bin(widget)->height;
}

void preferred_height_for_width(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  preferred_height(widget, minimum, natural);
}

void preferred_width_for_height(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  preferred_width(widget, minimum, natural);
}

GtkSizeRequestMode request_mode(GtkWidget*) {
  return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) {
    // The child's own request is not consulted for its size, but GTK wants it asked first.
    gint ignored = 0;
    gtk_widget_get_preferred_width(child, &ignored, nullptr);
    gtk_widget_get_preferred_height_for_width(child, allocation->width, &ignored, nullptr);
    gtk_widget_size_allocate(child, allocation);
  }
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  if (const FixedSizeBin* bin = as_bin(widget); bin->has_background) {
    gdk_cairo_set_source_rgba(cr, &bin->background);
    cairo_paint(cr);
  }
  return GTK_WIDGET_CLASS(fixed_size_bin_parent_class)->draw(widget, cr);
}

void fixed_size_bin_class_init(FixedSizeBinClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = preferred_width;
  widget_class->get_preferred_height = preferred_height;
  widget_class->get_preferred_height_for_width = preferred_height_for_width;
  widget_class->get_preferred_width_for_height = preferred_width_for_height;
  widget_class->get_request_mode = request_mode;
  widget_class->size_allocate = size_allocate;
  widget_class->draw = draw;
}

void fixed_size_bin_init(FixedSizeBin* bin) {
  gtk_widget_set_has_window(GTK_WIDGET(bin), FALSE);
  bin->width = 1;
  bin->height = 1;
  bin->has_background = false;
  bin->background = {};
}

}  // namespace

GtkWidget* fixed_size_bin_new(int width, int height) {
  GtkWidget* bin = GTK_WIDGET(g_object_new(fixed_size_bin_get_type(), nullptr));
  fixed_size_bin_set_size(bin, width, height);
  return bin;
}

void fixed_size_bin_set_size(GtkWidget* widget, int width, int height) {
  FixedSizeBin* bin = as_bin(widget);
  bin->width = std::max(1, width);
  bin->height = std::max(1, height);
  gtk_widget_queue_resize(widget);
}

void fixed_size_bin_set_background(GtkWidget* widget, const GdkRGBA& colour) {
  FixedSizeBin* bin = as_bin(widget);
  bin->has_background = true;
  bin->background = colour;
  gtk_widget_queue_draw(widget);
}

}  // namespace kestrane::shell::gtk
