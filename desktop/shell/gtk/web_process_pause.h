#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {

// Pauses the web process of a hidden window's page a few seconds after the window hides, and
// lets it run again before the window shows or its page is used. A paused page runs no timers,
// scripts, animations or garbage collection, so a hidden panel costs no CPU. Its WebSockets are
// closed just before the pause (our web process extension does it): what a live dashboard's
// server sends meanwhile would wait in the network process and be replayed on screen, message
// by message, when the page runs again; instead the page's client connects again and gets the
// present. A window about to show waits until its page has taken in what did wait (settle).
//
// The process is known from the message our web process extension sends for each page it
// creates; without the extension nothing is paused.
class WebProcessPause {
 public:
  // True when another shown window's page lives in that process too: it must keep running.
  using InUseElsewhere = std::function<bool(pid_t)>;

  WebProcessPause(WebKitWebView* web_view, InUseElsewhere in_use_elsewhere);
  ~WebProcessPause();

  WebProcessPause(const WebProcessPause&) = delete;
  WebProcessPause& operator=(const WebProcessPause&) = delete;

  // The window hid: the page pauses once it has been hidden for a while (and is not loading).
  void window_hidden();
  // The window shows, or its page is about to be used: the page runs from now on.
  void resume();
  // The page runs; done runs once it has taken in what waited for it while it was paused (at
  // once when nothing can have waited), or after a limit should its process not answer.
  void settle(std::function<void()> done);

  // The web process that shows the page, once known.
  std::optional<pid_t> process() const { return process_; }
  bool paused() const { return paused_; }
  // Paused since it last took in what waited for it: it may be behind.
  bool behind() const { return behind_; }

 private:
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_pause_due(gpointer self);
  static gboolean on_catch_up_due(gpointer self);
  static gboolean on_catch_up_over(gpointer self);
  // What a question to the page is for: called with whether the page answered (false: its
  // process ended first); never once the question was cancelled.
  using Answered = void (WebProcessPause::*)(bool answered);
  struct PageQuery {
    WebProcessPause* pause;
    Answered answered;
  };
  static void on_page_reply(GObject* web_view, GAsyncResult* result, gpointer query);
  static gboolean on_settle_limit(gpointer self);

  void arm(guint delay_ms);
  void pause();
  bool signal_process(int signal_number);
  void stop_timers();
  void ask_page(const char* query, GObjectPtr<GCancellable>& in_flight, Answered answered);
  void frozen(bool answered);
  void stop_process();
  void stop_freezing();
  void ask_settled();
  void settled_answer(bool answered);
  void settled();
  void stop_settling();

  WebKitWebView* web_view_;
  InUseElsewhere in_use_elsewhere_;
  std::optional<pid_t> process_;
  bool hidden_ = false;
  bool paused_ = false;
  guint pause_due_ = 0;
  guint catch_up_ = 0;
  // The page may not have taken in all that waited while it was paused.
  bool behind_ = false;
  std::vector<std::function<void()>> settle_waiters_;
  GObjectPtr<GCancellable> settle_query_;  // the question in flight, if any
  GObjectPtr<GCancellable> freeze_query_;  // asked before the pause, until answered
  int settle_rounds_ = 0;
  guint settle_limit_ = 0;
};

// True when pid is a live child process of this program (not one that ended and whose number a
// stranger got since).
bool is_own_child(pid_t pid);

}  // namespace kestrane::shell::gtk
