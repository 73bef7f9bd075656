#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_ready_gate.h"
#include "shell/gtk/passed_over_keys.h"
#include "shell/gtk/replies_before_navigation.h"
#include "shell/gtk/sway_placement.h"
#include "shell/gtk/web_process_pause.h"
#include "shell/gtk/web_process_recovery.h"
#include "shell/support/work_area_fit.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// A GTK top-level window holding one web view.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(WebKitWebContext* context, WebKitUserContentManager* content, WindowOptions options,
               WebProcessPause::InUseElsewhere in_use_elsewhere = {});
  ~GtkWebWindow() override;

  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  const std::string& label() const override { return options_.label; }
  std::optional<bool> is_visible() const override;
  std::optional<bool> is_focused() const override;
  bool show() override;
  bool show_without_focus() override;
  bool show_without_focus_below(Window& above) override;
  bool hide() override;
  bool focus() override;
  bool unminimize() override;
  bool close() override;
  bool set_size(PhysicalSize size) override;
  bool set_logical_size(double width, double height) override;
  bool set_position(PhysicalPosition position) override;
  bool set_opacity(double opacity) override;
  std::optional<Monitor> current_monitor() const override;
  bool navigate(const std::string& url) override;

  // Runs when GTK destroys the window (a close that is not refused).
  void set_destroyed_callback(std::function<void()> destroyed) {
    destroyed_ = std::move(destroyed);
  }
  // Runs each time the window's page is left unseen: the window hid, or its page got ready for
  // a first show while the window is hidden.
  void set_hidden_callback(std::function<void()> hidden) { hidden_ = std::move(hidden); }
  // Moves the window with the pointer while its primary button is held.
  void begin_move_drag(int root_x, int root_y);
  // One of the window's bridge replies was handed to the engine just now.
  void reply_sent() { replies_.reply_sent(); }

  GtkWindow* gtk_window() const { return window_; }
  // The web process of the window's page, while it is known and running.
  std::optional<pid_t> running_web_process() const;
  // The window is likely to show in a moment (its tray icon is pressed; the click's release
  // comes later): a paused page takes in now, unseen, what waited for it.
  void prepare_for_show();
  // The page runs from now on and is never paused again: the program ends, or restarts.
  void stop_pausing() { pause_.reset(); }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_map_fit_work_area(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_fit_after_map(gpointer self);
  // Cuts the wanted inner size to the work area, less the frame, and centres the window there.
  void fit_work_area(const FrameInsets& frame);
  static void on_unrealize(GtkWidget* widget, gpointer self);
  // Sees the X focus events GTK does not pass on: those during a key grab.
  static GdkFilterReturn filter_focus_change(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_grab_notify(GtkWidget*, gboolean was_grabbed, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_load_started_drop_picture(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                 GTlsCertificateFlags, gpointer self);
  // True when the answer is for the window's own page and the navigation policy refuses its
  // address (it then went to the link opener).
  bool refuses_own_page(WebKitResponsePolicyDecision* decision);
  // True when the application shows a page of its own instead of this error answer.
  bool replaces_error_answer(WebKitResponsePolicyDecision* decision);
  static void on_preparing_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_settled_after_load(gpointer self);
  static gboolean on_preparing_limit(gpointer self);

  // A window created hidden keeps its web view in an off-screen window until the page has
  // loaded, so the page is ready at its size before the first show; then the view moves into
  // the (still hidden) window.
  void start_preparing();
  void finish_preparing();
  // The page loaded and settled off screen: the window is ready for its first show.
  void prepared();
  // The page runs now; one used while the window stays hidden pauses again later.
  void resume_page();
  void load(const std::string& url);
  void wake_hidden_page();
  void stop_preparing_timers();

  int scale() const;
  // Where the compositor places X windows itself (sway), it is asked to put this one there.
  void place_through_compositor(PhysicalPosition position);
  // Zooms the page by the desktop's scale over GDK's (see desktop_scale.h).
  void apply_page_zoom();
  void report_focus_lost();
  // A key grab took the keys (GTK reported focus loss) and the focus moved while it lasted.
  void on_focus_moved_during_key_grab();
  void give_page_the_keyboard();
  void show_when_ready(std::function<void()> show);
  // Runs show once the page is current: it has taken in what waited for it while paused, and
  // the picture the window shows first is one the page drew since. A window already shown, or
  // one of the application's own pages, shows at once.
  void when_page_current(std::function<void()> show);
  void page_settled(unsigned generation);
  static void on_snapshot(GObject* web_view, GAsyncResult* result, gpointer self);
  static gboolean on_picture_limit(gpointer self);
  void take_picture();
  void stop_taking_picture();
  void run_held_show();
  void cancel_held_show();
  // The page's background colour once known, beneath the web view (and in it when the page
  // declares it).
  void paint_page_background(const GdkRGBA& colour, bool page_colour);
  // Stacks the window just below the one it was shown below, once both are mapped.
  void restack_below();
  // Ends a show below another window: a window kept on top is again.
  void end_stacking_below();

  WindowOptions options_;
  std::function<void()> destroyed_;
  std::function<void()> hidden_;
  GtkWindow* window_ = nullptr;    // owned by GTK's list of top-levels until destroyed
  GtkWidget* size_box_ = nullptr;  // owned by window_ (by offscreen_ while the page is prepared)
  WebKitWebView* web_view_ = nullptr;
  GdkRGBA engine_background_{1, 1, 1, 1};  // the web view's own, before preparing changed it
  bool background_replaced_ = false;       // the web view's background is not its own
  std::unique_ptr<PageReadyGate> first_page_;
  std::optional<WebProcessRecovery> recovery_;
  std::optional<WebProcessPause> pause_;
  std::optional<PassedOverKeys> passed_over_keys_;
  RepliesBeforeNavigation replies_{[this](const std::string& url) { load(url); }};
  GtkWidget* offscreen_ = nullptr;  // holds the web view while the page is prepared
  guint settled_after_load_ = 0;
  guint preparing_limit_ = 0;
  guint fit_after_map_ = 0;
  bool compositor_asked_ = false;
  std::unique_ptr<SwayPlacement> sway_placement_;
  // The window manager holds the keyboard while it moves the window; that is no focus loss.
  bool moving_ = false;
  // The certificate problems of the current load, told just before it fails.
  GTlsCertificateFlags tls_flags_ = static_cast<GTlsCertificateFlags>(0);
  // A pop-up of the window's own web view took the keyboard; the window still counts as focused.
  bool popup_open_ = false;
  // A key grab (a global shortcut, the window manager's keys) holds the keyboard; the X focus
  // stayed on the window when it began.
  bool key_grab_ = false;
  // Shown without the focus below this window (show_without_focus_below), until focused or hidden.
  GObjectWeakRef<GtkWindow> stacked_below_;
  bool stacking_below_ = false;
  // A show waiting for the page to be current, and whether the window is focused with it.
  std::function<void()> held_show_;
  bool focus_after_held_show_ = false;
  unsigned held_generation_ = 0;
  GObjectPtr<GCancellable> snapshot_;  // the picture being taken, if any
  guint snapshot_limit_ = 0;
  gint64 picture_taken_at_ = 0;  // g_get_monotonic_time() of the last one kept
};

// The monitor's work area in physical pixels and the desktop's scale (see desktop_scale.h).
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace kestrane::shell::gtk
