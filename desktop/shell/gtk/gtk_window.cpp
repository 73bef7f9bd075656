#include "shell/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <string>
#include <utility>

#include "shell/gtk/desktop_scale.h"
#include "shell/gtk/fixed_size_bin.h"
#include "shell/gtk/foreign_destroy.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/key_bindings.h"
#include "shell/gtk/load_failure.h"
#include "shell/gtk/navigation_source.h"
#include "shell/gtk/own_popups.h"
#include "shell/gtk/page_ready_gate.h"
#include "shell/gtk/sway_connection.h"
#include "shell/gtk/sway_placement.h"
#include "shell/gtk/work_area_placement.h"
#include "shell/local_origin.h"

namespace kestrane::shell::gtk {
namespace {

// A hidden window's page gets ready (styles, layout, fonts) at the window's size before its first
// show, so that the first show costs what later ones do. Preparing ends this long after the page
// loaded, or at the latest after the limit, when the page never finishes loading.
constexpr guint kSettledAfterLoadMs = 300;
constexpr guint kPreparingLimitMs = 15000;

// A page in a hidden window lets its timers fire less and less often the longer it stays
// hidden; showing the window brings them back at once.
void throttle_hidden_page_timers(WebKitWebView* web_view) {
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  GlibPtr<WebKitFeatureList, webkit_feature_list_unref> features(
      webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (g_strcmp0(webkit_feature_get_identifier(feature),
                  "HiddenPageDOMTimerThrottlingAutoIncreases") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
}

// A hidden page's timers fire at most once a second; a page about to show gets them back at
// once, so that what it does on waking (a client connecting again) is done before it shows.
void throttle_timers_while_hidden(WebKitWebView* web_view, bool throttle) {
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  GlibPtr<WebKitFeatureList, webkit_feature_list_unref> features(
      webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0 &&
        webkit_settings_get_feature_enabled(settings, feature) != throttle) {
      webkit_settings_set_feature_enabled(settings, feature, throttle);
    }
  }
}

// What a window shows while its page has not told its colour yet: the canvas the engine paints
// under a page without a background, dark when the desktop is dark.
GdkRGBA neutral_background() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  constexpr GdkRGBA kLight{1, 1, 1, 1};
  constexpr GdkRGBA kDark{30 / 255.0, 30 / 255.0, 30 / 255.0, 1};
  return dark ? kDark : kLight;
}

// Whether the X input focus is on one of this process's windows.
bool focus_in_application() {
  GlibPtr<GList, g_list_free> toplevels(gtk_window_list_toplevels());
  for (GList* item = toplevels.get(); item; item = item->next) {
    if (holds_input_focus(GTK_WINDOW(item->data)))
      return true;
  }
  return false;
}

guint32 server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // GDK's geometry is in its logical pixels, each gdk_scale physical ones.
  const int gdk_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  Monitor described{
      {static_cast<double>(area.x) * gdk_scale, static_cast<double>(area.y) * gdk_scale,
       static_cast<double>(area.width) * gdk_scale, static_cast<double>(area.height) * gdk_scale},
      desktop_scale(gdk_scale, screen_font_dpi())};
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  if (desktop_tells_work_area(display))
    return described;
  // XWayland tells none; sway knows its bars.
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const auto workspace =
      sway_work_area(display, {geometry.x * gdk_scale, geometry.y * gdk_scale,
                               geometry.width * gdk_scale, geometry.height * gdk_scale});
  if (workspace) {
    described.work_area = {static_cast<double>(workspace->x), static_cast<double>(workspace->y),
                           static_cast<double>(workspace->width),
                           static_cast<double>(workspace->height)};
  } else {
    described.work_area_told = false;
  }
  return described;
}

GtkWebWindow::GtkWebWindow(WebKitWebContext* context, WebKitUserContentManager* content,
                           WindowOptions options, WebProcessPause::InUseElsewhere in_use_elsewhere)
    : options_(std::move(options)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(options_.logical_width),
                              static_cast<int>(options_.logical_height));
  gtk_window_set_resizable(window_, options_.resizable);
  gtk_window_set_decorated(window_, options_.decorations);
  gtk_window_set_keep_above(window_, options_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, options_.skip_taskbar);
  if (options_.centered && !options_.fit_work_area)
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window_, options_.focused);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr));
  size_box_ = fixed_size_bin_new(static_cast<int>(options_.logical_width),
                                 static_cast<int>(options_.logical_height));
  gtk_container_add(GTK_CONTAINER(size_box_), GTK_WIDGET(web_view_));
  throttle_hidden_page_timers(web_view_);
  apply_page_zoom();
  recovery_.emplace(web_view_);
  pause_.emplace(web_view_, std::move(in_use_elsewhere));
  passed_over_keys_.emplace(web_view_);

  g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealize), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  destroy_with_x_window(GTK_WIDGET(window_));
  if (!options_.key_bindings.empty())
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(web_view_, "grab-notify", G_CALLBACK(on_grab_notify), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_started_drop_picture), this);
  if (options_.navigation.new_window_requested) {
    // The engine's pop-up blocking would drop a script's window.open that comes after an
    // await or a timer before anyone is asked; every request must reach the handler, and none
    // ever gets a window (on_create refuses them all).
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(web_view_), TRUE);
    g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  }
  if (options_.events.load_started || options_.events.load_committed)
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (options_.events.load_failed) {
    g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(web_view_, "load-failed-with-tls-errors",
                     G_CALLBACK(on_load_failed_with_tls_errors), this);
  }

  if (options_.fit_work_area) {
    // The frame is known only once the window manager has framed the window: a first guess
    // without it now, the exact fit at the first map.
    fit_work_area({});
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_fit_work_area), this);
  }

  gtk_widget_show_all(size_box_);
  webkit_web_view_get_background_color(web_view_, &engine_background_);
  first_page_ =
      std::make_unique<PageReadyGate>(web_view_, [this](const GdkRGBA& colour, bool page_colour) {
        paint_page_background(colour, page_colour);
      });
  if (options_.visible) {
    gtk_container_add(GTK_CONTAINER(window_), size_box_);
  } else {
    start_preparing();
  }
  webkit_web_view_load_uri(web_view_, options_.url.c_str());
  if (options_.visible) {
    if (options_.focused) {
      show();
      focus();
    } else {
      show_without_focus();
    }
  }
}

GtkWebWindow::~GtkWebWindow() {
  stop_taking_picture();
  stop_preparing_timers();
  if (fit_after_map_)
    g_source_remove(fit_after_map_);
  pause_.reset();
  passed_over_keys_.reset();
  recovery_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    if (offscreen_)
      gtk_widget_destroy(offscreen_);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void GtkWebWindow::start_preparing() {
  // An off-screen top-level has no window on the display, yet the web view in it is allocated
  // and realized at its size, and WebKit prepares the page for that size.
  offscreen_ = gtk_offscreen_window_new();
  // What the web view paints off screen stays its picture until the page paints on screen:
  // see-through, so that the first frame shows the page's colour beneath it, not white.
  const GdkRGBA clear{0, 0, 0, 0};
  fixed_size_bin_expect_see_through_child(size_box_);
  webkit_web_view_set_background_color(web_view_, &clear);
  background_replaced_ = true;
  gtk_container_add(GTK_CONTAINER(offscreen_), size_box_);
  gtk_widget_show(offscreen_);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_preparing_load_changed), this);
  preparing_limit_ = g_timeout_add(kPreparingLimitMs, on_preparing_limit, this);
}

void GtkWebWindow::paint_page_background(const GdkRGBA& colour, bool page_colour) {
  if (page_colour) {
    webkit_web_view_set_background_color(web_view_, &colour);
    background_replaced_ = true;
  } else if (std::exchange(background_replaced_, false)) {
    // Left alone, the engine's own background follows light and dark; once replaced (made
    // see-through while preparing, say) it is given back as it was.
    webkit_web_view_set_background_color(web_view_, &engine_background_);
  }
  fixed_size_bin_set_background(size_box_, colour);
}

void GtkWebWindow::resume_page() {
  if (pause_)
    pause_->resume();
}

void GtkWebWindow::wake_hidden_page() {
  resume_page();
  if (pause_ && !gtk_widget_get_visible(GTK_WIDGET(window_)))
    pause_->window_hidden();
}

std::optional<pid_t> GtkWebWindow::running_web_process() const {
  if (!pause_ || pause_->paused())
    return std::nullopt;
  return pause_->process();
}

void GtkWebWindow::stop_preparing_timers() {
  for (guint* source : {&preparing_limit_, &settled_after_load_}) {
    if (*source)
      g_source_remove(std::exchange(*source, 0));
  }
}

void GtkWebWindow::finish_preparing() {
  stop_preparing_timers();
  if (!offscreen_ || !window_)
    return;
  GObjectPtr<GtkWidget> box(GTK_WIDGET(g_object_ref(size_box_)));
  gtk_container_remove(GTK_CONTAINER(offscreen_), box.get());
  gtk_container_add(GTK_CONTAINER(window_), box.get());
  gtk_widget_destroy(std::exchange(offscreen_, nullptr));
  // In the hidden window the page is hidden (its timers throttled); realizing the window now
  // leaves only the map to the first show.
  gtk_widget_realize(GTK_WIDGET(window_));
  // The page's background colour for the first frame is known before the first show, too.
  first_page_->learn_colour();
}

void GtkWebWindow::prepared() {
  // Painted off screen, the page's picture shows at the first show: the page may have been
  // hidden long enough by then for WebKit to drop its own.
  fixed_size_bin_keep_picture(size_box_);
  finish_preparing();
  // Prepared for its first show, the page of a window still hidden pauses.
  wake_hidden_page();
  if (hidden_ && !gtk_widget_get_visible(GTK_WIDGET(window_)))
    hidden_();
}

void GtkWebWindow::on_preparing_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED && window->offscreen_ && !window->settled_after_load_) {
    window->settled_after_load_ = g_timeout_add(kSettledAfterLoadMs, on_settled_after_load, self);
  }
}

gboolean GtkWebWindow::on_settled_after_load(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->settled_after_load_ = 0;  // this source ends with the call
  window->prepared();
  return G_SOURCE_REMOVE;
}

gboolean GtkWebWindow::on_preparing_limit(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->preparing_limit_ = 0;  // this source ends with the call
  window->prepared();
  return G_SOURCE_REMOVE;
}

std::optional<bool> GtkWebWindow::is_visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

std::optional<bool> GtkWebWindow::is_focused() const {
  // While a key grab is held (a global shortcut pressed, the window manager's own keys) GTK
  // reports the window inactive, yet the focus has not left it.
  return gtk_window_is_active(window_) || holds_input_focus(window_);
}

bool GtkWebWindow::show() {
  finish_preparing();
  when_page_current([this] {
    show_when_ready([this] {
      gtk_window_set_focus_on_map(window_, TRUE);
      if (!gtk_widget_get_visible(GTK_WIDGET(window_)))
        fixed_size_bin_show_picture_first(size_box_);
      gtk_widget_show(GTK_WIDGET(window_));
    });
  });
  return true;
}

bool GtkWebWindow::show_without_focus() {
  finish_preparing();
  when_page_current([this] {
    show_when_ready([this] {
      if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
        gtk_window_set_focus_on_map(window_, FALSE);
        fixed_size_bin_show_picture_first(size_box_);
        gtk_widget_show(GTK_WIDGET(window_));
      }
    });
  });
  return true;
}

namespace {

// A picture the page drew this recently (at the press of the click whose release shows the
// window) is still the present.
constexpr gint64 kFreshPictureUs = 250 * 1000;
// The longest a show waits for that picture: without it the web view's own last frame, of the
// past, may show first, so a loaded machine's slow picture is still worth the wait.
constexpr guint kPictureLimitMs = 1000;

bool is_local_page(const std::string& page) {
  return g_str_has_prefix(page.c_str(), (std::string(kLocalScheme) + ":").c_str());
}

}  // namespace

void GtkWebWindow::when_page_current(std::function<void()> show) {
  const char* uri = webkit_web_view_get_uri(web_view_);
  if (!pause_ || gtk_widget_get_visible(GTK_WIDGET(window_)) ||
      is_local_page(uri ? uri : options_.url)) {
    resume_page();
    show();
    return;
  }
  throttle_timers_while_hidden(web_view_, false);
  // A later show replaces one still waiting.
  held_show_ = std::move(show);
  const unsigned generation = ++held_generation_;
  pause_->settle([this, generation] { page_settled(generation); });
}

void GtkWebWindow::page_settled(unsigned generation) {
  if (generation != held_generation_ || !held_show_)
    return;
  resume_page();
  // A page still on its way has nothing to draw yet: the window shows at once, in the page's
  // colour, and the page paints into it when it arrives.
  if (webkit_web_view_is_loading(web_view_) ||
      (g_get_monotonic_time() - picture_taken_at_ <= kFreshPictureUs && !snapshot_)) {
    run_held_show();
    return;
  }
  if (snapshot_)
    return;  // the picture being taken shows the present too
  // What the window kept at the hide is the past: the picture it shows first is drawn now.
  take_picture();
}

void GtkWebWindow::take_picture() {
  snapshot_.reset(g_cancellable_new());
  webkit_web_view_get_snapshot(web_view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, snapshot_.get(), on_snapshot, this);
  snapshot_limit_ = g_timeout_add(kPictureLimitMs, on_picture_limit, this);
}

void GtkWebWindow::stop_taking_picture() {
  if (snapshot_) {
    g_cancellable_cancel(snapshot_.get());
    snapshot_.reset();
  }
  if (snapshot_limit_)
    g_source_remove(std::exchange(snapshot_limit_, 0));
}

gboolean GtkWebWindow::on_picture_limit(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->snapshot_limit_ = 0;  // this source ends with the call
  // A page too busy to draw (a long script) must not keep the window from showing; without a
  // picture of the present, the live page shows as soon as it paints.
  window->stop_taking_picture();
  fixed_size_bin_drop_picture(window->size_box_);
  if (window->held_show_)
    window->run_held_show();
  return G_SOURCE_REMOVE;
}

void GtkWebWindow::on_snapshot(GObject* web_view, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  cairo_surface_t* picture =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(web_view), result, &raw_error);
  GErrorPtr error(raw_error);
  // Cancelled: the window may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  auto* window = static_cast<GtkWebWindow*>(self);
  window->snapshot_.reset();
  if (window->snapshot_limit_)
    g_source_remove(std::exchange(window->snapshot_limit_, 0));
  if (picture) {
    fixed_size_bin_set_picture(window->size_box_, picture);
    cairo_surface_destroy(picture);
    window->picture_taken_at_ = g_get_monotonic_time();
  } else {
    // Better the live page a few frames later than the past at once.
    fixed_size_bin_drop_picture(window->size_box_);
  }
  if (window->held_show_)
    window->run_held_show();
}

void GtkWebWindow::run_held_show() {
  auto show = std::exchange(held_show_, nullptr);
  show();
  if (std::exchange(focus_after_held_show_, false))
    focus();
}

void GtkWebWindow::cancel_held_show() {
  held_show_ = nullptr;
  focus_after_held_show_ = false;
  ++held_generation_;
}

void GtkWebWindow::prepare_for_show() {
  if (!pause_ || !window_ || gtk_widget_get_visible(GTK_WIDGET(window_)) || held_show_)
    return;
  const char* uri = webkit_web_view_get_uri(web_view_);
  if (is_local_page(uri ? uri : options_.url))
    return;
  throttle_timers_while_hidden(web_view_, false);
  // Shown or not, the page pauses again after a while: the press may lead nowhere.
  const unsigned generation = ++held_generation_;
  pause_->settle([this, generation] {
    // A page still on its way has nothing to draw: its picture would be the toolkit's colour.
    if (generation != held_generation_ || snapshot_ || !window_ ||
        webkit_web_view_is_loading(web_view_))
      return;
    take_picture();
  });
  pause_->window_hidden();
}

void GtkWebWindow::show_when_ready(std::function<void()> show) {
  // The application's own pages come from inside the program within a few frames: the show
  // waits for them and shows the page itself first. A page from the network may take any time,
  // so the show answers the user at once.
  const char* uri = webkit_web_view_get_uri(web_view_);
  const std::string page = uri ? uri : options_.url;
  if (g_str_has_prefix(page.c_str(), (std::string(kLocalScheme) + ":").c_str()))
    first_page_->when_ready(std::move(show));
  else
    first_page_->show_now(std::move(show), neutral_background());
}

bool GtkWebWindow::show_without_focus_below(Window& above) {
  auto* other = dynamic_cast<GtkWebWindow*>(&above);
  if (!other || !other->window_ || other == this)
    return show_without_focus();
  // The window manager stacks a window kept on top over every other; this one must not be.
  if (options_.always_on_top && !stacking_below_)
    gtk_window_set_keep_above(window_, FALSE);
  stacking_below_ = true;
  stacked_below_.set(other->window_);
  show_without_focus();
  restack_below();
  return true;
}

void GtkWebWindow::restack_below() {
  GObjectPtr<GtkWindow> above = stacked_below_.get();
  if (!stacking_below_ || !above || !gtk_widget_get_mapped(GTK_WIDGET(window_)) ||
      !gtk_widget_get_mapped(GTK_WIDGET(above.get()))) {
    return;
  }
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkWindow* other = gtk_widget_get_window(GTK_WIDGET(above.get()));
  if (own && other)
    gdk_window_restack(own, other, FALSE);
}

void GtkWebWindow::end_stacking_below() {
  if (!stacking_below_)
    return;
  stacking_below_ = false;
  stacked_below_.set(nullptr);
  if (options_.always_on_top)
    gtk_window_set_keep_above(window_, TRUE);
}

gboolean GtkWebWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->restack_below();
  return FALSE;
}

bool GtkWebWindow::hide() {
  end_stacking_below();
  cancel_held_show();
  first_page_->cancel();
  // The window goes first, whatever its page is doing. A page from the network changes while
  // hidden: the next show draws a picture of it then, and what it shows now is of no more use.
  const char* uri = webkit_web_view_get_uri(web_view_);
  const bool keep_picture = is_local_page(uri ? uri : options_.url);
  if (keep_picture)
    fixed_size_bin_keep_picture(size_box_);
  gtk_widget_hide(GTK_WIDGET(window_));
  if (!keep_picture)
    fixed_size_bin_drop_picture(size_box_);
  throttle_timers_while_hidden(web_view_, true);
  if (pause_)
    pause_->window_hidden();
  if (hidden_)
    hidden_();
  return true;
}

bool GtkWebWindow::focus() {
  if (held_show_) {
    // Shown and focused together once the page is current.
    focus_after_held_show_ = true;
    return true;
  }
  resume_page();
  finish_preparing();
  if (!first_page_->ready()) {
    // Shown and focused together once the first page is there.
    show_when_ready([this] {
      gtk_window_set_focus_on_map(window_, TRUE);
      gtk_widget_show(GTK_WIDGET(window_));
      give_page_the_keyboard();
      gtk_window_present_with_time(window_, server_time(window_));
    });
    return true;
  }
  give_page_the_keyboard();
  gtk_window_present_with_time(window_, server_time(window_));
  return true;
}

void GtkWebWindow::give_page_the_keyboard() {
  // A window without a focus widget drops every key. The web view keeps the element that had
  // the focus inside the page and gives it back; with none, the page itself takes the keys.
  if (!gtk_window_get_focus(window_))
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

bool GtkWebWindow::unminimize() {
  gtk_window_deiconify(window_);
  return true;
}

bool GtkWebWindow::close() {
  resume_page();
  gtk_window_close(window_);
  return true;
}

int GtkWebWindow::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void GtkWebWindow::apply_page_zoom() {
  const double zoom = page_zoom_level(scale(), screen_font_dpi());
  if (webkit_web_view_get_zoom_level(web_view_) != zoom)
    webkit_web_view_set_zoom_level(web_view_, zoom);
}

bool GtkWebWindow::set_size(PhysicalSize size) {
  // Sized in physical pixels for the desktop's scale, the page is zoomed by that scale too.
  apply_page_zoom();
  const int s = scale();
  return set_logical_size(static_cast<double>(size.width) / s,
                          static_cast<double>(size.height) / s);
}

bool GtkWebWindow::set_logical_size(double width, double height) {
  const int w = std::max(1, static_cast<int>(width));
  const int h = std::max(1, static_cast<int>(height));
  wake_hidden_page();
  // A window that is not resizable takes the size its content asks for: the box around the web
  // view asks for this size, never for the page's.
  fixed_size_bin_set_size(size_box_, w, h);
  gtk_window_set_default_size(window_, w, h);
  gtk_window_resize(window_, w, h);
  return true;
}

bool GtkWebWindow::set_position(PhysicalPosition position) {
  const int s = scale();
  const int x = position.x / s;
  const int y = position.y / s;
  // GTK asks the window manager for a position only when it differs from GTK's last request, and
  // that request does not follow the moves the window manager makes itself (the user dragging
  // the window). So the native window is placed as well: each placement reaches the server. It
  // gets the size asked for just before with it, so that a shown window changes in one step.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  if (gdk_window && width > 0 && height > 0) {
    // A window that is not resizable tells the window manager its one size as its minimum and
    // maximum, which GTK would update only at its next layout: asked for before that, the new
    // size is held to the old one, and GTK, told of the old size, then keeps a fixed-size
    // window at the larger of the two.
    if (!options_.resizable) {
      GdkGeometry fixed{};
      fixed.min_width = fixed.max_width = width;
      fixed.min_height = fixed.max_height = height;
      fixed.win_gravity = GDK_GRAVITY_NORTH_WEST;
      gdk_window_set_geometry_hints(
          gdk_window, &fixed,
          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_WIN_GRAVITY |
                                      GDK_HINT_USER_POS));
    }
    gdk_window_move_resize(gdk_window, x, y, width, height);
  } else if (gdk_window) {
    gdk_window_move(gdk_window, x, y);
  }
  // After the native request: GTK moves a shown window at once, with the size the window has.
  gtk_window_move(window_, x, y);
  place_through_compositor(position);
  return true;
}

void GtkWebWindow::place_through_compositor(PhysicalPosition position) {
  if (!compositor_asked_) {
    compositor_asked_ = true;
    gtk_widget_realize(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      sway_placement_ =
          SwayPlacement::connect(gdk_window_get_display(gdk_window),
                                 static_cast<std::uint32_t>(GDK_WINDOW_XID(gdk_window)));
    }
  }
  // X pixels are the physical ones here.
  if (sway_placement_)
    sway_placement_->place(position);
}

bool GtkWebWindow::set_opacity(double opacity) {
  // On X11 a toplevel's opacity is its _NET_WM_WINDOW_OPACITY property, removed at 1; the
  // compositor, if any, applies it. The property needs the native window, so realize it first.
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window)
    return false;
  gdk_window_set_opacity(gdk_window, opacity);
  return true;
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window)
    return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk_window);
  if (!monitor)
    return std::nullopt;
  return describe_monitor(monitor);
}

bool GtkWebWindow::navigate(const std::string& url) {
  replies_.navigate(url);
  return true;
}

void GtkWebWindow::load(const std::string& url) {
  wake_hidden_page();
  first_page_->load_started();
  webkit_web_view_load_uri(web_view_, url.c_str());
}

void GtkWebWindow::on_realize(GtkWidget* widget, gpointer self) {
  const WindowOptions& options = static_cast<GtkWebWindow*>(self)->options_;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    gdk_window_add_filter(gdk_window, filter_focus_change, self);
  if (!gdk_window || !options.decorations || (options.minimizable && options.maximizable))
    return;
  // The window manager is told what the window allows (_MOTIF_WM_HINTS on X11): the functions
  // it may offer, and the frame buttons, which some window managers draw by the second list
  // alone.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  int buttons = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
  if (options.resizable) {
    functions |= GDK_FUNC_RESIZE;
    buttons |= GDK_DECOR_RESIZEH;
  }
  if (options.minimizable) {
    functions |= GDK_FUNC_MINIMIZE;
    buttons |= GDK_DECOR_MINIMIZE;
  }
  if (options.maximizable) {
    functions |= GDK_FUNC_MAXIMIZE;
    buttons |= GDK_DECOR_MAXIMIZE;
  }
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(gdk_window, static_cast<GdkWMDecoration>(buttons));
}

void GtkWebWindow::fit_work_area(const FrameInsets& frame) {
  const auto area = work_area_of(window_);
  if (!area)
    return;
  const FittedWindow fitted = fit_in_work_area(*area, static_cast<int>(options_.logical_width),
                                               static_cast<int>(options_.logical_height), frame);
  set_logical_size(fitted.width, fitted.height);
  // With the default (north-west) gravity the position is the frame's top-left corner. Placed
  // with the size, so that a window of one size gets the new one at once (see set_position).
  const int s = scale();
  set_position({fitted.x * s, fitted.y * s});
}

gboolean GtkWebWindow::on_map_fit_work_area(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // Once: a window the user moved stays where it was put when it comes back from minimized.
  g_signal_handlers_disconnect_by_func(window->window_,
                                       reinterpret_cast<gpointer>(on_map_fit_work_area), self);
  // A size asked for while GTK still handles the map is lost.
  window->fit_after_map_ = g_idle_add(on_fit_after_map, self);
  return FALSE;
}

gboolean GtkWebWindow::on_fit_after_map(gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->fit_after_map_ = 0;  // this source ends with the call
  window->fit_work_area(frame_insets_of(window->window_));
  return G_SOURCE_REMOVE;
}

void GtkWebWindow::on_unrealize(GtkWidget* widget, gpointer self) {
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget))
    gdk_window_remove_filter(gdk_window, filter_focus_change, self);
}

GdkFilterReturn GtkWebWindow::filter_focus_change(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type != FocusIn && event->type != FocusOut)
    return GDK_FILTER_CONTINUE;
  const XFocusChangeEvent& focus = event->xfocus;
  if (focus.detail == NotifyInferior || focus.detail == NotifyPointer ||
      focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone) {
    return GDK_FILTER_CONTINUE;
  }
  if (event->type == FocusIn) {
    window->key_grab_ = false;
  } else if (focus.mode == NotifyWhileGrabbed && window->key_grab_) {
    window->key_grab_ = false;
    window->on_focus_moved_during_key_grab();
  }
  return GDK_FILTER_CONTINUE;
}

void GtkWebWindow::on_focus_moved_during_key_grab() {
  // GTK already counts the window as unfocused and says nothing more: the focus loss is told
  // here, as on_focus_out would have.
  if (moving_ || popup_open_ || !gtk_widget_get_visible(GTK_WIDGET(window_)) ||
      holds_input_focus(window_)) {
    return;
  }
  if (options_.events.focus_left_application && !focus_in_application())
    options_.events.focus_left_application();
  report_focus_lost();
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->options_.events.close_requested)
    return FALSE;
  window->options_.events.close_requested();
  return TRUE;
}

void GtkWebWindow::begin_move_drag(int root_x, int root_y) {
  moving_ = true;
  gtk_window_begin_move_drag(window_, 1, root_x, root_y, GDK_CURRENT_TIME);
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->key_grab_ = false;
  static_cast<GtkWebWindow*>(self)->end_stacking_below();
  static_cast<GtkWebWindow*>(self)->moving_ = false;
  static_cast<GtkWebWindow*>(self)->popup_open_ = false;
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // A window that was hidden (a toggle, a refused close) loses the focus because of that; it
  // did not go to another window.
  if (window->moving_ || !gtk_widget_get_visible(GTK_WIDGET(window->window_)))
    return FALSE;
  // The X server has already moved the focus: it tells where it went.
  if (window->options_.events.focus_left_application && !focus_in_application())
    window->options_.events.focus_left_application();
  if (own_popup_has_grab(window->window_)) {
    // Not focus loss: the focus comes back when the pop-up closes, unless it went elsewhere
    // in the meantime (see on_grab_notify).
    window->popup_open_ = true;
    return FALSE;
  }
  // A key grab (a global shortcut being pressed, the window manager's Alt+F4 or Alt+Tab) takes
  // the keys and GTK reports it as focus leaving, though the X focus is still here. The window
  // has lost the focus only if it moves before the grab ends (filter_focus_change). A grab of
  // another of the application's own widgets (the tray menu) does take the user elsewhere.
  if (!gtk_grab_get_current() && holds_input_focus(window->window_)) {
    window->key_grab_ = true;
    return FALSE;
  }
  window->report_focus_lost();
  return FALSE;
}

gboolean GtkWebWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Before the page: the window's own keys are not the page's to take.
  return run_key_binding(static_cast<GtkWebWindow*>(self)->options_.key_bindings, *event);
}

void GtkWebWindow::on_grab_notify(GtkWidget*, gboolean was_grabbed, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // A pop-up's grab ended. While it held the keyboard, another window may have taken the focus
  // without the panel being told.
  if (!was_grabbed || !window->popup_open_ || own_popup_has_grab(window->window_))
    return;
  window->popup_open_ = false;
  if (gtk_widget_get_visible(GTK_WIDGET(window->window_)) && !holds_input_focus(window->window_))
    window->report_focus_lost();
}

void GtkWebWindow::report_focus_lost() {
  if (options_.events.focus_lost)
    options_.events.focus_lost();
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->cancel_held_show();
  window->stop_taking_picture();
  window->pause_.reset();
  window->passed_over_keys_.reset();
  window->recovery_.reset();
  window->stop_preparing_timers();
  if (window->fit_after_map_)
    g_source_remove(std::exchange(window->fit_after_map_, 0));
  if (window->offscreen_) {
    g_signal_handlers_disconnect_by_data(window->web_view_, self);
    gtk_widget_destroy(std::exchange(window->offscreen_, nullptr));
  }
  window->window_ = nullptr;
  window->first_page_->cancel();
  window->size_box_ = nullptr;
  window->web_view_ = nullptr;
  if (window->options_.events.closed)
    window->options_.events.closed();
  if (window->destroyed_)
    window->destroyed_();
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The application's pages are never shown inside a frame, such as one of the dashboard's.
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) && uri &&
        g_str_has_prefix(uri, (std::string(kLocalScheme) + ":").c_str())) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (window->refuses_own_page(response_decision)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (window->replaces_error_answer(response_decision)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (!window->options_.navigation.allow_navigation &&
      !window->options_.navigation.new_window_requested) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (window->options_.navigation.new_window_requested) {
      window->options_.navigation.new_window_requested(target);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!window->options_.navigation.allow_navigation)
    return FALSE;
  // What may be a frame's loads in place, whatever its origin; should its answer be for the
  // window's own page after all, the policy judges it then (refuses_own_page).
  const bool own = navigation_source(action, webkit_web_view_get_uri(window->web_view_)) ==
                   NavigationSource::window;
  if (!own && loads_in_frame(target))
    return FALSE;
  if (!window->options_.navigation.allow_navigation(target)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

bool GtkWebWindow::refuses_own_page(WebKitResponsePolicyDecision* decision) {
  if (!options_.navigation.allow_navigation ||
      !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return false;
  }
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  return !options_.navigation.allow_navigation(uri ? uri : "");
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (window->options_.navigation.new_window_requested) {
    window->options_.navigation.new_window_requested(uri ? uri : "");
  }
  return nullptr;
}

bool GtkWebWindow::replaces_error_answer(WebKitResponsePolicyDecision* decision) {
  if (!options_.events.load_failed ||
      !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return false;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const unsigned status = webkit_uri_response_get_status_code(response);
  if (status < 400)
    return false;
  const char* uri = webkit_uri_response_get_uri(response);
  LoadFailure failure;
  failure.url = uri ? uri : "";
  failure.kind = LoadFailure::Kind::http_status;
  failure.http_status = status;
  failure.code = "http-" + std::to_string(status);
  return options_.events.load_failed(failure);
}

void GtkWebWindow::on_load_started_drop_picture(WebKitWebView*, WebKitLoadEvent event,
                                                gpointer self) {
  // The kept picture is of the page that is going.
  auto* window = static_cast<GtkWebWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED && window->size_box_)
    fixed_size_bin_drop_picture(window->size_box_);
}

void GtkWebWindow::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const char* uri = webkit_web_view_get_uri(web_view);
  const std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) {
    window->tls_flags_ = static_cast<GTlsCertificateFlags>(0);
    if (window->options_.events.load_started)
      window->options_.events.load_started(url);
  } else if (event == WEBKIT_LOAD_COMMITTED && window->options_.events.load_committed) {
    window->options_.events.load_committed(url);
  }
}

gboolean GtkWebWindow::on_load_failed_with_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*,
                                                      GTlsCertificateFlags errors, gpointer self) {
  // Not handled here: the engine goes on to report the load as failed.
  static_cast<GtkWebWindow*>(self)->tls_flags_ = errors;
  return FALSE;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const auto failure = describe_load_failure(uri, error, window->tls_flags_);
  window->tls_flags_ = static_cast<GTlsCertificateFlags>(0);
  // TRUE keeps the engine's own error page out: the application shows one of its own.
  return failure && window->options_.events.load_failed(*failure);
}

}  // namespace kestrane::shell::gtk
