/*
 * Offers a new key press to the web view a second time when WebKit's own handler let it pass.
 * on_press runs ahead of that handler and notes in current_is_new_ whether the press was seen
 * before; on_press_passed runs after it and acts on the note.
 */
#include "shell/gtk/passed_over_keys.h"

#include <algorithm>

namespace kestrane::shell::gtk {
namespace {

// More presses than anyone types before the page has answered the first of them.
constexpr std::size_t kPressesRemembered = 64;

}  // namespace

PassedOverKeys::PassedOverKeys(WebKitWebView* web_view) : web_view_(web_view) {
  g_signal_connect(web_view_, "key-press-event", G_CALLBACK(on_press), this);
  // Runs only when WebKit's own handler let the press pass.
  g_signal_connect_after(web_view_, "key-press-event", G_CALLBACK(on_press_passed), this);
}

PassedOverKeys::~PassedOverKeys() {
  g_signal_handlers_disconnect_by_data(web_view_, this);
}

gboolean PassedOverKeys::on_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* keys = static_cast<PassedOverKeys*>(self);
  if (keys->handing_back_)
    return FALSE;
  const Press press{event->time, event->hardware_keycode};
  // Time 5000 with keycode 36 is new once; a second event with the same pair counts as a copy and
  // is not handed back.
  keys->current_is_new_ =
      std::find(keys->seen_.begin(), keys->seen_.end(), press) == keys->seen_.end();
  if (keys->current_is_new_) {
    keys->seen_.push_back(press);
    if (keys->seen_.size() > kPressesRemembered)
      keys->seen_.pop_front();
  }
  return FALSE;
}

gboolean PassedOverKeys::on_press_passed(GtkWidget* view, GdkEventKey* event, gpointer self) {
  auto* keys = static_cast<PassedOverKeys*>(self);
  if (keys->handing_back_ || !keys->current_is_new_)
    return FALSE;
  keys->current_is_new_ = false;
  // gtk_widget_event emits key-press-event again inside this call. The flag makes both handlers
  // step aside for that nested run, which would otherwise record the press as a copy.
  keys->handing_back_ = true;
  const gboolean taken = gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  keys->handing_back_ = false;
  return taken;
}

}  // namespace kestrane::shell::gtk
