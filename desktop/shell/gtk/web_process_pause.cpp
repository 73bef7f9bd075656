#include "shell/gtk/web_process_pause.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "shell/gtk/web_process/message.h"

namespace kestrane::shell::gtk {
namespace {

// Long enough that a panel hidden by a click elsewhere and opened again at once never waits for
// its page; short enough that a hidden panel costs nothing to speak of.
constexpr guint kPauseAfterHiddenMs = 5000;
// A paused page runs for a moment every few minutes, to take in what its server sent meanwhile.
// Each run costs the page a few tens of milliseconds of CPU: it catches up with its timers and
// its memory housekeeping.
constexpr guint kCatchUpEveryMs = 5 * 60 * 1000;
constexpr guint kCatchUpForMs = 1000;

}  // namespace

bool is_own_child(pid_t pid) {
  if (pid <= 1)
    return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses; it ends at the last ')'.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos)
    return false;
  std::istringstream rest(line.substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return rest && state != "Z" && parent == getpid();
}

WebProcessPause::WebProcessPause(WebKitWebView* web_view, InUseElsewhere in_use_elsewhere)
    : web_view_(web_view), in_use_elsewhere_(std::move(in_use_elsewhere)) {
  g_signal_connect(web_view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

WebProcessPause::~WebProcessPause() {
  resume();
  g_signal_handlers_disconnect_by_data(web_view_, this);
}

void WebProcessPause::window_hidden() {
  hidden_ = true;
  if (!paused_ && !pause_due_)
    arm(kPauseAfterHiddenMs);
}

void WebProcessPause::resume() {
  hidden_ = false;
  stop_timers();
  if (paused_) {
    paused_ = false;
    signal_process(SIGCONT);
  }
}

void WebProcessPause::arm(guint delay_ms) {
  stop_timers();
  pause_due_ = g_timeout_add(delay_ms, on_pause_due, this);
}

void WebProcessPause::stop_timers() {
  for (guint* source : {&pause_due_, &catch_up_}) {
    if (*source)
      g_source_remove(std::exchange(*source, 0));
  }
}

void WebProcessPause::pause() {
  if (!hidden_ || paused_ || !process_)
    return;
  // A page that is still loading finishes first (the load's end arms the pause again).
  if (webkit_web_view_is_loading(web_view_))
    return;
  if (in_use_elsewhere_ && in_use_elsewhere_(*process_))
    return;
  if (!signal_process(SIGSTOP))
    return;
  paused_ = true;
  catch_up_ = g_timeout_add(kCatchUpEveryMs, on_catch_up_due, this);
}

bool WebProcessPause::signal_process(int signal_number) {
  if (!process_ || !is_own_child(*process_)) {
    process_.reset();
    return false;
  }
  return ::kill(*process_, signal_number) == 0;
}

gboolean WebProcessPause::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                          gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessMessage) != 0)
    return FALSE;
  auto* pause = static_cast<WebProcessPause*>(self);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32))
    return TRUE;
  const auto pid = static_cast<pid_t>(g_variant_get_uint32(parameters));
  // The process says who it is; only a child of ours is believed.
  if (!is_own_child(pid))
    return TRUE;
  // A page that moved to another process leaves the old one running.
  if (pause->paused_ && pause->process_ != pid) {
    pause->signal_process(SIGCONT);
    pause->paused_ = false;
  }
  pause->process_ = pid;
  return TRUE;
}

void WebProcessPause::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->stop_timers();
  pause->paused_ = false;
  pause->process_.reset();
  if (pause->hidden_)
    pause->arm(kPauseAfterHiddenMs);
}

void WebProcessPause::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  if (event == WEBKIT_LOAD_FINISHED && pause->hidden_ && !pause->paused_)
    pause->arm(kPauseAfterHiddenMs);
}

gboolean WebProcessPause::on_pause_due(gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->pause_due_ = 0;  // this source ends with the call
  pause->pause();
  return G_SOURCE_REMOVE;
}

gboolean WebProcessPause::on_catch_up_due(gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->catch_up_ = 0;  // this source ends with the call
  if (pause->paused_) {
    pause->paused_ = false;
    if (pause->signal_process(SIGCONT))
      pause->pause_due_ = g_timeout_add(kCatchUpForMs, on_catch_up_over, self);
  }
  return G_SOURCE_REMOVE;
}

gboolean WebProcessPause::on_catch_up_over(gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->pause_due_ = 0;  // this source ends with the call
  pause->pause();
  return G_SOURCE_REMOVE;
}

}  // namespace kestrane::shell::gtk
