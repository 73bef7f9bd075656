#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {

// Holds a window's first appearance until its web view has a page to paint, and gives the
// window that page's background colour beneath the web view. WebKit paints a page only once
// its view is on screen, so a window mapped for the first time shows what lies beneath the web
// view for a few frames: the toolkit's grey, then the web view's white, where the page's own
// colour belongs. Once a window has been shown, WebKit keeps its last picture until the next
// page paints, so later shows and loads need no waiting. A window shown again while a load runs
// may have none (WebKit drops it from a page hidden a while): it shows the colour it had until
// the coming page tells its own.
class PageReadyGate {
 public:
  // paint_background receives the colour of the page's background once it is known, and
  // whether the page declares it. A see-through page gets the colour of the engine's canvas
  // instead, for what lies beneath the web view only: the web view's own background must stay
  // the engine's, which follows light and dark.
  PageReadyGate(WebKitWebView* web_view,
                std::function<void(const GdkRGBA&, bool page_colour)> paint_background);
  ~PageReadyGate();

  PageReadyGate(const PageReadyGate&) = delete;
  PageReadyGate& operator=(const PageReadyGate&) = delete;

  // A load was asked for: the page it replaces cannot be painted any more, and the coming
  // page's colour is learnt at its commit.
  void load_started();
  bool ready() const { return shown_ || coloured_; }
  // Runs show now when ready, else once the page is there; a later call replaces an earlier
  // one that has not run yet.
  void when_ready(std::function<void()> show);
  // Runs show at once, in neutral where the page's colour is not known yet; the page's colour
  // (or the engine's canvas) replaces it as soon as the page tells it.
  void show_now(std::function<void()> show, const GdkRGBA& neutral);
  // The page's colour is learnt as soon as the page is there, with no show waiting for it.
  void learn_colour();
  // Drops a show that has not run yet.
  void cancel() { pending_ = nullptr; }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_colour(GObject* web_view, GAsyncResult* result, gpointer self);
  static gboolean on_give_up(gpointer self);
  void committed();
  void ask_colour();
  void run_pending();

  WebKitWebView* web_view_;
  std::function<void(const GdkRGBA&, bool)> paint_background_;
  bool shown_ = false;
  bool committed_ = false;
  bool coloured_ = false;
  bool colour_wanted_ = false;  // asked for at the commit even without a pending show
  guint give_up_source_ = 0;
  GObjectPtr<GCancellable> asking_;  // the colour query in flight, if any
  std::function<void()> pending_;
};

}  // namespace kestrane::shell::gtk
