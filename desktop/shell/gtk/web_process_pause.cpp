#include "shell/gtk/web_process_pause.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "shell/gtk/web_process/message.h"

namespace kestrane::shell::gtk {
namespace {

// Long enough that a panel hidden by a click elsewhere and opened again at once never waits for
// its page; short enough that a hidden panel costs nothing to speak of.
constexpr guint kPauseAfterHiddenMs = 5000;
// A paused page runs every few minutes until it has taken in what its server sent meanwhile (its
// WebSockets were closed at the pause; other loads may still answer). Each run costs the page a
// few tens of milliseconds of CPU: it catches up with its timers and its memory housekeeping.
constexpr guint kCatchUpEveryMs = 5 * 60 * 1000;
// The longest a catch-up run lasts, should the process never tell that it is done.
constexpr guint kCatchUpForMs = 1000;
// How long a show waits at most for the page to take in its backlog: a process that does not
// answer (no extension, or one stuck in a long script) must not keep the window from showing.
// A page that answers settles in well under 100 ms; on a loaded machine its reconnect may take
// several hundred, and a window shown before then would show the past.
constexpr guint kSettleLimitMs = 1000;
// The process is asked twice: its connections' messages may still be arriving from the network
// process when the first answer leaves.
constexpr int kSettleRounds = 2;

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
  settle_waiters_.clear();
  stop_settling();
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
  stop_freezing();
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
  if (!hidden_ || paused_ || !process_ || freeze_query_)
    return;
  // A page that is still loading finishes first (the load's end arms the pause again).
  if (webkit_web_view_is_loading(web_view_))
    return;
  if (in_use_elsewhere_ && in_use_elsewhere_(*process_))
    return;
  // The page's connections close first: a server's messages would otherwise wait for the page
  // and be replayed, one by one, when it runs again. A page that does not answer (a long script)
  // keeps running.
  ask_page(kFreezeQuery, freeze_query_, &WebProcessPause::frozen);
}

void WebProcessPause::ask_page(const char* query, GObjectPtr<GCancellable>& in_flight,
                               Answered answered) {
  in_flight.reset(g_cancellable_new());
  auto asked = std::make_unique<PageQuery>(this, answered);
  webkit_web_view_send_message_to_page(web_view_, webkit_user_message_new(query, nullptr),
                                       in_flight.get(), on_page_reply, asked.release());
}

void WebProcessPause::on_page_reply(GObject* web_view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PageQuery> asked(static_cast<PageQuery*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(web_view), result, &raw_error));
  GErrorPtr error(raw_error);
  // Cancelled: the pause may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  (asked->pause->*asked->answered)(!error);
}

void WebProcessPause::frozen(bool answered) {
  freeze_query_.reset();
  // No answer: the process that was asked ended (a crash, a kill). The process now known may be
  // its replacement in the middle of its load, which must not be stopped; that load's end arms
  // the pause again.
  if (!answered)
    return;
  stop_process();
}

void WebProcessPause::stop_process() {
  if (!hidden_ || paused_ || !process_)
    return;
  // A load that began while the page was asked to close its connections ends first.
  if (webkit_web_view_is_loading(web_view_))
    return;
  if (!signal_process(SIGSTOP))
    return;
  paused_ = true;
  behind_ = true;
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
  // Nothing waits in a process that is gone.
  pause->behind_ = false;
  pause->settled();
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
    if (pause->signal_process(SIGCONT)) {
      pause->pause_due_ = g_timeout_add(kCatchUpForMs, on_catch_up_over, self);
      // Paused again as soon as the page has taken its backlog in.
      pause->settle([pause] {
        if (pause->pause_due_)
          g_source_remove(std::exchange(pause->pause_due_, 0));
        pause->pause();
      });
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean WebProcessPause::on_catch_up_over(gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->pause_due_ = 0;  // this source ends with the call
  pause->pause();
  return G_SOURCE_REMOVE;
}

void WebProcessPause::settle(std::function<void()> done) {
  if (paused_) {
    paused_ = false;
    signal_process(SIGCONT);
  }
  if (!behind_ || !process_) {
    done();
    return;
  }
  settle_waiters_.push_back(std::move(done));
  if (!settle_query_) {
    settle_rounds_ = 0;
    settle_limit_ = g_timeout_add(kSettleLimitMs, on_settle_limit, this);
    ask_settled();
  }
}

void WebProcessPause::ask_settled() {
  ask_page(kSettledQuery, settle_query_, &WebProcessPause::settled_answer);
}

void WebProcessPause::settled_answer(bool answered) {
  if (answered && ++settle_rounds_ < kSettleRounds) {
    ask_settled();
    return;
  }
  behind_ = false;
  settled();
}

gboolean WebProcessPause::on_settle_limit(gpointer self) {
  auto* pause = static_cast<WebProcessPause*>(self);
  pause->settle_limit_ = 0;  // this source ends with the call
  pause->behind_ = false;
  pause->settled();
  return G_SOURCE_REMOVE;
}

void WebProcessPause::settled() {
  stop_settling();
  auto waiters = std::exchange(settle_waiters_, {});
  for (auto& waiter : waiters)
    waiter();
}

void WebProcessPause::stop_freezing() {
  if (freeze_query_)
    g_cancellable_cancel(freeze_query_.get());
  freeze_query_.reset();
}

void WebProcessPause::stop_settling() {
  if (settle_query_)
    g_cancellable_cancel(settle_query_.get());
  settle_query_.reset();
  if (settle_limit_)
    g_source_remove(std::exchange(settle_limit_, 0));
}

}  // namespace kestrane::shell::gtk
