#include "shell/gtk/page_ready_gate.h"

#include <string>

namespace kestrane::shell::gtk {
namespace {

// A page that takes longer than this to arrive (a hung web process, a server that never
// answers) is not waited for: the window shows what the web view has.
constexpr guint kGiveUpMilliseconds = 5000;

// Runs in a script world of its own, which the page cannot see. The colour a page shows first
// is its root's or its body's background colour, else the first colour of the body's gradient,
// else the canvas the engine paints under a page.
constexpr const char* kBackgroundScript = R"js(
if (document.readyState === "loading")
  await new Promise(done => document.addEventListener("DOMContentLoaded", done, {once: true}));
for (const element of [document.documentElement, document.body]) {
  if (!element) continue;
  const style = getComputedStyle(element);
  if (!/^(transparent|rgba\(.*, 0\))$/.test(style.backgroundColor)) return style.backgroundColor;
  const stop = /rgba?\([^)]*\)/.exec(style.backgroundImage);
  if (stop) return stop[0];
}
// A see-through page shows the engine's own canvas, dark where the page allows dark and the
// system is dark.
const dark = getComputedStyle(document.documentElement).colorScheme.includes("dark") &&
             matchMedia("(prefers-color-scheme: dark)").matches;
return dark ? "canvas:rgb(30, 30, 30)" : "canvas:white";
)js";
constexpr const char* kCanvasPrefix = "canvas:";
constexpr const char* kScriptWorld = "kestrane-first-paint";
constexpr GdkRGBA kWhite{1, 1, 1, 1};

}  // namespace

PageReadyGate::PageReadyGate(WebKitWebView* web_view,
                             std::function<void(const GdkRGBA&, bool)> paint_background)
    : web_view_(web_view), paint_background_(std::move(paint_background)) {
  // The web view may be destroyed first, with its window.
  g_object_add_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
}

PageReadyGate::~PageReadyGate() {
  if (asking_)
    g_cancellable_cancel(asking_.get());
  if (give_up_source_)
    g_source_remove(give_up_source_);
  if (web_view_) {
    g_signal_handlers_disconnect_by_data(web_view_, this);
    g_object_remove_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  }
}

void PageReadyGate::load_started() {
  // A window that has shown keeps its colour while the coming page is on its way: shown then,
  // it may have no picture of the page that went (WebKit drops it from a page hidden a while),
  // and a reload's page has that colour again. The coming page's own replaces it at the commit.
  if (shown_ || coloured_)
    colour_wanted_ = true;
  committed_ = false;
  coloured_ = false;
  if (asking_) {
    g_cancellable_cancel(asking_.get());
    asking_.reset();
  }
}

void PageReadyGate::when_ready(std::function<void()> show) {
  pending_ = std::move(show);
  if (ready()) {
    run_pending();
    return;
  }
  if (committed_)
    ask_colour();
  if (!give_up_source_)
    give_up_source_ = g_timeout_add(kGiveUpMilliseconds, on_give_up, this);
}

void PageReadyGate::show_now(std::function<void()> show, const GdkRGBA& neutral) {
  if (!ready()) {
    // Into the web view too: one made see-through would show black until its page paints.
    paint_background_(neutral, true);
    learn_colour();
  }
  pending_ = std::move(show);
  run_pending();
}

void PageReadyGate::learn_colour() {
  if (coloured_)
    return;
  colour_wanted_ = true;
  if (committed_)
    ask_colour();
}

void PageReadyGate::committed() {
  committed_ = true;
  if ((pending_ || colour_wanted_) && !coloured_)
    ask_colour();
}

void PageReadyGate::ask_colour() {
  if (asking_ || !web_view_)
    return;
  asking_.reset(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(web_view_, kBackgroundScript, -1, nullptr,
                                                 kScriptWorld, nullptr, asking_.get(), on_colour,
                                                 this);
}

void PageReadyGate::on_colour(GObject* web_view, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(web_view), result, &raw_error));
  GErrorPtr error(raw_error);
  // A cancelled query's gate may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  auto* gate = static_cast<PageReadyGate*>(self);
  gate->asking_.reset();
  GdkRGBA colour = kWhite;
  bool page_colour = false;
  if (value && jsc_value_is_string(value.get())) {
    GCharPtr text(jsc_value_to_string(value.get()));
    const char* name = text.get();
    page_colour = !g_str_has_prefix(name, kCanvasPrefix);
    if (!page_colour)
      name += std::char_traits<char>::length(kCanvasPrefix);
    if (!gdk_rgba_parse(&colour, name)) {
      colour = kWhite;
      page_colour = false;
    }
  }
  colour.alpha = 1;  // a see-through colour would show the grey beneath again
  gate->paint_background_(colour, page_colour);
  gate->coloured_ = true;
  gate->colour_wanted_ = false;
  gate->run_pending();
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
  else if (event == WEBKIT_LOAD_COMMITTED)
    gate->committed();
}

gboolean PageReadyGate::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                       gpointer self) {
  static_cast<PageReadyGate*>(self)->committed();
  return FALSE;
}

gboolean PageReadyGate::on_give_up(gpointer self) {
  auto* gate = static_cast<PageReadyGate*>(self);
  gate->give_up_source_ = 0;
  gate->coloured_ = true;
  gate->run_pending();
  return G_SOURCE_REMOVE;
}

}  // namespace kestrane::shell::gtk
