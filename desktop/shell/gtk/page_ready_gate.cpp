#include "shell/gtk/page_ready_gate.h"

namespace kestrane::shell::gtk {
namespace {

// A page that takes longer than this to arrive (a hung web process, a server that never
// answers) is not waited for: the window shows what the web view has.
constexpr guint kGiveUpMilliseconds = 5000;

}  // namespace

PageReadyGate::PageReadyGate(WebKitWebView* web_view) : web_view_(web_view) {
  // The web view may be destroyed first, with its window.
  g_object_add_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
}

PageReadyGate::~PageReadyGate() {
  if (give_up_source_)
    g_source_remove(give_up_source_);
  if (web_view_) {
    g_signal_handlers_disconnect_by_data(web_view_, this);
    g_object_remove_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  }
}

void PageReadyGate::load_started() {
  committed_ = false;
}

void PageReadyGate::when_ready(std::function<void()> show) {
  pending_ = std::move(show);
  if (ready()) {
    run_pending();
    return;
  }
  if (!give_up_source_)
    give_up_source_ = g_timeout_add(kGiveUpMilliseconds, on_give_up, this);
}

void PageReadyGate::settle() {
  committed_ = true;
  run_pending();
}

void PageReadyGate::run_pending() {
  if (give_up_source_) {
    g_source_remove(give_up_source_);
    give_up_source_ = 0;
  }
  if (auto show = std::move(pending_)) {
    pending_ = nullptr;
    shown_ = true;
    show();
  }
}

void PageReadyGate::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* gate = static_cast<PageReadyGate*>(self);
  if (event == WEBKIT_LOAD_STARTED)
    gate->load_started();
  else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
    gate->settle();
}

gboolean PageReadyGate::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                       gpointer self) {
  static_cast<PageReadyGate*>(self)->settle();
  return FALSE;
}

gboolean PageReadyGate::on_give_up(gpointer self) {
  auto* gate = static_cast<PageReadyGate*>(self);
  gate->give_up_source_ = 0;
  gate->committed_ = true;
  gate->run_pending();
  return G_SOURCE_REMOVE;
}

}  // namespace kestrane::shell::gtk
