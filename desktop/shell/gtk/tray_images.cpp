/*
 * Decodes PNG bytes and hands the images on in two forms, as GTK's default window icons and as the
 * ARGB pixmaps of a tray item. Both paths skip a PNG that does not decode and turn to the caller's
 * fallback image when nothing usable is left.
 */
#include "shell/gtk/tray_images.h"

#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/support/status_notifier.h"

namespace kestrane::shell::gtk {

GdkPixbuf* decode_png(const std::string& png, std::string& error_text) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) {
    error_text = "no PNG decoder";
    return nullptr;
  }
  GError* raw = nullptr;
  // The close runs only after a successful write, so raw is set at most once; it also reports data
  // that ends too early.
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                              &raw) &&
      gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr error(raw);
  GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) {
    error_text = error ? error->message : "the image does not decode";
    return nullptr;
  }
  // The loader owns its pixbuf and lets go of it on return, so the caller needs a reference of its
  // own.
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

namespace {

std::optional<StatusNotifierPixmap> pixmap_of(const GdkPixbuf* pixbuf) {
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
  StatusNotifierPixmap pixmap{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  pixmap.argb =
      argb32_network_order(pixels, length, pixmap.width, pixmap.height,
                           gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_n_channels(pixbuf));
  // An empty conversion or samples of another depth give no pixmap.
  if (pixmap.argb.empty() || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::nullopt;
  return pixmap;
}

}  // namespace

void set_default_window_icons(const std::vector<std::string>& pngs, GdkPixbuf* fallback) {
  std::vector<GObjectPtr<GdkPixbuf>> images;
  for (const auto& png : pngs) {
    std::string ignored;
    if (GdkPixbuf* pixbuf = decode_png(png, ignored))
      images.emplace_back(pixbuf);
  }
  GlibPtr<GList, g_list_free> list;
  // Prepending in reverse keeps the order of pngs: for A, B, C the list grows as C, then B C, then
  // A B C. The release() keeps reset() from freeing the nodes the new head links to.
  for (auto it = images.rbegin(); it != images.rend(); ++it)
    list.reset(g_list_prepend(list.release(), it->get()));
  if (list)
    gtk_window_set_default_icon_list(list.get());  // takes references of its own
  else
    gtk_window_set_default_icon(fallback);
}

std::vector<StatusNotifierPixmap> pixmaps_of(const std::vector<std::string>& pngs,
                                             const GdkPixbuf* fallback) {
  std::vector<StatusNotifierPixmap> pixmaps;
  for (const auto& png : pngs) {
    std::string ignored;
    GObjectPtr<GdkPixbuf> pixbuf(decode_png(png, ignored));
    if (!pixbuf)
      continue;
    if (auto pixmap = pixmap_of(pixbuf.get()))
      pixmaps.push_back(std::move(*pixmap));
  }
  // The result is still empty if the fallback does not convert either.
  if (pixmaps.empty()) {
    if (auto pixmap = pixmap_of(fallback))
      pixmaps.push_back(std::move(*pixmap));
  }
  return pixmaps;
}

}  // namespace kestrane::shell::gtk
