#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <utility>

namespace kestrane::shell::gtk {

// WebKit takes a key press for the page at once and, when the page leaves it unhandled, sends a
// copy of it through GTK again later for the window's own keys; it lets the next press it sees
// pass by as that copy. A window hidden before the page is done drops the copy (GTK delivers no
// key to a window that is not viewable), so WebKit lets the first key of the window's next show
// pass by instead, and the page never sees it. This tells WebKit's copies from new presses and
// hands a new press WebKit let pass back to it once. Lives as long as the web view.
class PassedOverKeys {
 public:
  explicit PassedOverKeys(WebKitWebView* web_view);
  ~PassedOverKeys();

  PassedOverKeys(const PassedOverKeys&) = delete;
  PassedOverKeys& operator=(const PassedOverKeys&) = delete;

 private:
  // A press: its X time and its key. A copy carries the press's own.
  using Press = std::pair<std::uint32_t, std::uint16_t>;

  static gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_press_passed(GtkWidget* view, GdkEventKey* event, gpointer self);

  WebKitWebView* web_view_;
  std::deque<Press> seen_;  // the latest presses, each a copy may still follow
  bool current_is_new_ = false;
  bool handing_back_ = false;
};

}  // namespace kestrane::shell::gtk
