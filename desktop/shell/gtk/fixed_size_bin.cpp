#include "shell/gtk/fixed_size_bin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {
namespace {

constexpr guint kVisibleFallbackMs = 150;
// The child shown again paints within a frame or two (a web view holds up its window until its
// page has painted); its picture is then of no more use until the next hide.
constexpr guint kDropPictureAfterMs = 2000;

struct FixedSizeBin {
  GtkBin parent;
  int width;
  int height;
  bool has_background;
  GdkRGBA background;
  // The child may still draw a see-through picture, by copying it: on a window without alpha
  // its see-through pixels would be black.
  bool child_may_be_see_through;
  cairo_surface_t* picture;     // owned; what the child showed when it was kept, or null
  GtkWidget* awaited_toplevel;  // the window whose first visible frame shows the picture alone
  gulong visibility_handler;
  GdkFrameClock* painting_clock;
  gulong after_paint_handler;
  guint fallback;    // shows the child anyway, should the display never report the window visible
  guint drop_later;  // drops the picture once the child has surely painted over it
  // The window's focus widget, inside the child, while the child is hidden for the picture.
  GWeakRef focus_while_hidden;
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

gboolean draw_children(GtkWidget* widget, cairo_t* cr) {
  return GTK_WIDGET_CLASS(fixed_size_bin_parent_class)->draw(widget, cr);
}

bool opaque_throughout(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const int width = cairo_image_surface_get_width(image);
  for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
    const auto* row = reinterpret_cast<const guint32*>(data + std::ptrdiff_t{y} * stride);
    if (!std::all_of(row, row + width, [](guint32 pixel) { return (pixel >> 24) == 0xff; }))
      return false;
  }
  return true;
}

// Draws the child apart and lays it over what the bin painted, so that what it leaves
// see-through shows the bin's picture or colour. Once the child has drawn the whole bin opaque,
// the picture it keeps stays opaque, and it draws straight onto the window again.
gboolean draw_children_over(GtkWidget* widget, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || width <= 0 || height <= 0)
    return draw_children(widget, cr);
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  cairo_clip_extents(cr, &left, &top, &right, &bottom);
  GlibPtr<cairo_surface_t, cairo_surface_destroy> apart(gdk_window_create_similar_image_surface(
      window, CAIRO_FORMAT_ARGB32, width * scale, height * scale, scale));
  gboolean handled = FALSE;
  {
    GlibPtr<cairo_t, cairo_destroy> apart_cr(cairo_create(apart.get()));
    cairo_rectangle(apart_cr.get(), left, top, right - left, bottom - top);
    cairo_clip(apart_cr.get());
    handled = draw_children(widget, apart_cr.get());
  }
  const bool whole = left <= 0 && top <= 0 && right >= width && bottom >= height;
  if (whole && opaque_throughout(apart.get()))
    as_bin(widget)->child_may_be_see_through = false;
  cairo_set_source_surface(cr, apart.get(), 0, 0);
  cairo_paint(cr);
  return handled;
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  const FixedSizeBin* bin = as_bin(widget);
  if (bin->picture) {
    cairo_set_source_surface(cr, bin->picture, 0, 0);
    cairo_paint(cr);
  } else if (bin->has_background) {
    gdk_cairo_set_source_rgba(cr, &bin->background);
    cairo_paint(cr);
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (bin->child_may_be_see_through && child && gtk_widget_get_child_visible(child))
    return draw_children_over(widget, cr);
  return draw_children(widget, cr);
}

gboolean on_drop_later(gpointer data) {
  auto* bin = static_cast<FixedSizeBin*>(data);
  bin->drop_later = 0;  // this source ends with the call
  fixed_size_bin_drop_picture(GTK_WIDGET(bin));
  return G_SOURCE_REMOVE;
}

// The window's own background on the display: what the X server shows in a window it maps
// before the toolkit has drawn in it (black, unless told).
void set_window_background(GtkWidget* toplevel, cairo_pattern_t* pattern) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window)
    return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(window, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The picture (with_picture), on the bin's colour, as the window's background, so that the
// first thing the display shows of the window is the picture, or the page's colour, not black.
void picture_as_window_background(FixedSizeBin* bin, GtkWidget* toplevel, bool with_picture) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window || (!bin->has_background && !(with_picture && bin->picture)))
    return;
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(bin), toplevel, 0, 0, &x, &y);
  cairo_surface_t* surface = gdk_window_create_similar_surface(
      window, CAIRO_CONTENT_COLOR, gdk_window_get_width(window), gdk_window_get_height(window));
  cairo_t* cr = cairo_create(surface);
  if (bin->has_background) {
    gdk_cairo_set_source_rgba(cr, &bin->background);
    cairo_paint(cr);
  }
  if (with_picture && bin->picture) {
    cairo_set_source_surface(cr, bin->picture, x, y);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  set_window_background(toplevel, pattern);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(surface);
}

void show_child_again(FixedSizeBin* bin) {
  if (bin->fallback)
    g_source_remove(std::exchange(bin->fallback, 0));
  if (bin->awaited_toplevel) {
    g_signal_handler_disconnect(bin->awaited_toplevel, bin->visibility_handler);
    // The picture is of no use as the window's background once the toolkit draws the window;
    // the page's colour is, at a show without one.
    if (bin->has_background)
      picture_as_window_background(bin, bin->awaited_toplevel, false);
    else
      set_window_background(bin->awaited_toplevel, nullptr);
    bin->awaited_toplevel = nullptr;
  }
  if (bin->painting_clock) {
    g_signal_handler_disconnect(bin->painting_clock, bin->after_paint_handler);
    bin->painting_clock = nullptr;
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(bin));
  if (child && !gtk_widget_get_child_visible(child)) {
    gtk_widget_set_child_visible(child, TRUE);
    if (bin->picture && !bin->drop_later)
      bin->drop_later = g_timeout_add(kDropPictureAfterMs, on_drop_later, bin);
  }
  // Hiding the child took the window's focus from it; the keyboard goes back where it was.
  if (auto* focus = static_cast<GtkWidget*>(g_weak_ref_get(&bin->focus_while_hidden))) {
    g_weak_ref_set(&bin->focus_while_hidden, nullptr);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(bin));
    if (GTK_IS_WINDOW(toplevel) && !gtk_window_get_focus(GTK_WINDOW(toplevel)) &&
        gtk_widget_get_toplevel(focus) == toplevel) {
      gtk_widget_grab_focus(focus);
    }
    g_object_unref(focus);
  }
}

void on_after_paint(GdkFrameClock*, gpointer data) {
  show_child_again(static_cast<FixedSizeBin*>(data));
}

gboolean on_fallback(gpointer data) {
  auto* bin = static_cast<FixedSizeBin*>(data);
  bin->fallback = 0;  // this source ends with the call
  show_child_again(bin);
  return G_SOURCE_REMOVE;
}

gboolean on_toplevel_visible(GtkWidget*, GdkEvent*, gpointer data) {
  auto* bin = static_cast<FixedSizeBin*>(data);
  if (bin->painting_clock)
    return FALSE;  // the window's visibility changed again before its first frame
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(bin));
  if (!clock) {
    show_child_again(bin);
    return FALSE;
  }
  // The next frame is the first one the display shows: it holds the picture alone.
  bin->painting_clock = clock;
  bin->after_paint_handler =
      g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), bin);
  gtk_widget_queue_draw(GTK_WIDGET(bin));
  return FALSE;
}

void dispose(GObject* object) {
  fixed_size_bin_drop_picture(GTK_WIDGET(object));
  G_OBJECT_CLASS(fixed_size_bin_parent_class)->dispose(object);
}

void finalize(GObject* object) {
  fixed_size_bin_drop_picture(GTK_WIDGET(object));
  g_weak_ref_clear(&as_bin(GTK_WIDGET(object))->focus_while_hidden);
  G_OBJECT_CLASS(fixed_size_bin_parent_class)->finalize(object);
}

void fixed_size_bin_class_init(FixedSizeBinClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  G_OBJECT_CLASS(klass)->finalize = finalize;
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
  bin->child_may_be_see_through = false;
  bin->picture = nullptr;
  bin->awaited_toplevel = nullptr;
  bin->visibility_handler = 0;
  bin->painting_clock = nullptr;
  bin->after_paint_handler = 0;
  bin->fallback = 0;
  bin->drop_later = 0;
  g_weak_ref_init(&bin->focus_while_hidden, nullptr);
}

}  // namespace

GtkWidget* fixed_size_bin_new(int width, int height) {
  GtkWidget* bin = GTK_WIDGET(g_object_new(fixed_size_bin_get_type(), nullptr));
  fixed_size_bin_set_size(bin, width, height);
  return bin;
}

void fixed_size_bin_set_size(GtkWidget* widget, int width, int height) {
  FixedSizeBin* bin = as_bin(widget);
  const int new_width = std::max(1, width);
  const int new_height = std::max(1, height);
  if (new_width != bin->width || new_height != bin->height)
    fixed_size_bin_drop_picture(widget);
  bin->width = new_width;
  bin->height = new_height;
  gtk_widget_queue_resize(widget);
}

void fixed_size_bin_expect_see_through_child(GtkWidget* widget) {
  as_bin(widget)->child_may_be_see_through = true;
  gtk_widget_queue_draw(widget);
}

void fixed_size_bin_set_background(GtkWidget* widget, const GdkRGBA& colour) {
  FixedSizeBin* bin = as_bin(widget);
  bin->has_background = true;
  bin->background = colour;
  gtk_widget_queue_draw(widget);
}

}  // namespace kestrane::shell::gtk

namespace kestrane::shell::gtk {

void fixed_size_bin_keep_picture(GtkWidget* widget) {
  FixedSizeBin* bin = as_bin(widget);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  // Hidden again before the child came back: the picture on display is still the latest one.
  if (bin->picture && child && !gtk_widget_get_child_visible(child)) {
    show_child_again(bin);
    if (bin->drop_later)
      g_source_remove(std::exchange(bin->drop_later, 0));
    return;
  }
  fixed_size_bin_drop_picture(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!child || !window || !gtk_widget_get_mapped(child))
    return;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  cairo_surface_t* picture = gdk_window_create_similar_image_surface(
      window, CAIRO_FORMAT_ARGB32, width * scale, height * scale, 1);
  cairo_t* cr = cairo_create(picture);
  cairo_scale(cr, scale, scale);
  gtk_widget_draw(child, cr);
  cairo_destroy(cr);
  cairo_surface_set_device_scale(picture, scale, scale);
  bin->picture = picture;
}

void fixed_size_bin_show_picture_first(GtkWidget* widget) {
  FixedSizeBin* bin = as_bin(widget);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!bin->picture || !child || !GTK_IS_WINDOW(toplevel) || bin->awaited_toplevel)
    return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (focus && (focus == child || gtk_widget_is_ancestor(focus, child)))
    g_weak_ref_set(&bin->focus_while_hidden, focus);
  gtk_widget_set_child_visible(child, FALSE);
  picture_as_window_background(bin, toplevel, true);
  gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK);
  if (GdkWindow* window = gtk_widget_get_window(toplevel))
    gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) |
                                                            GDK_VISIBILITY_NOTIFY_MASK));
  bin->awaited_toplevel = toplevel;
  bin->visibility_handler =
      g_signal_connect(toplevel, "visibility-notify-event", G_CALLBACK(on_toplevel_visible), bin);
  bin->fallback = g_timeout_add(kVisibleFallbackMs, on_fallback, bin);
}

void fixed_size_bin_drop_picture(GtkWidget* widget) {
  FixedSizeBin* bin = as_bin(widget);
  show_child_again(bin);
  if (bin->drop_later)
    g_source_remove(std::exchange(bin->drop_later, 0));
  if (bin->picture) {
    cairo_surface_destroy(bin->picture);
    bin->picture = nullptr;
    gtk_widget_queue_draw(widget);
  }
}

void fixed_size_bin_set_picture(GtkWidget* widget, cairo_surface_t* picture) {
  FixedSizeBin* bin = as_bin(widget);
  fixed_size_bin_drop_picture(widget);
  double scale_x = 1;
  double scale_y = 1;
  cairo_surface_get_device_scale(picture, &scale_x, &scale_y);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  if (std::abs(width / scale_x - gtk_widget_get_allocated_width(widget)) > 1 ||
      std::abs(height / scale_y - gtk_widget_get_allocated_height(widget)) > 1) {
    return;
  }
  bin->picture = cairo_surface_reference(picture);
  gtk_widget_queue_draw(widget);
}

}  // namespace kestrane::shell::gtk
