#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace kestrane::shell::gtk {

// Holds a window's first appearance until its web view has a page to paint. A window mapped
// while its first page (or any page, before the window was ever shown) is still on its way
// shows the toolkit's grey and then the web view's white for a few frames. Once a window has
// been shown, WebKit keeps its last picture until the next page paints, so later shows and
// loads need no waiting.
class PageReadyGate {
 public:
  explicit PageReadyGate(WebKitWebView* web_view);
  ~PageReadyGate();

  PageReadyGate(const PageReadyGate&) = delete;
  PageReadyGate& operator=(const PageReadyGate&) = delete;

  // A load was asked for: the page it replaces cannot be painted any more.
  void load_started();
  bool ready() const { return shown_ || committed_; }
  // Runs show now when ready, else once the page is there; a later call replaces an earlier
  // one that has not run yet.
  void when_ready(std::function<void()> show);
  // Drops a show that has not run yet.
  void cancel() { pending_ = nullptr; }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_give_up(gpointer self);
  void settle();
  void run_pending();

  WebKitWebView* web_view_;
  bool shown_ = false;
  bool committed_ = false;
  guint give_up_source_ = 0;
  std::function<void()> pending_;
};

}  // namespace kestrane::shell::gtk
