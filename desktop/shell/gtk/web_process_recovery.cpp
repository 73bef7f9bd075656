#include "shell/gtk/web_process_recovery.h"

#include <string>

#include "shell/diagnostics.h"
#include "shell/support/restart_pacing.h"

namespace kestrane::shell::gtk {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated";
  }
  return "ended";
}

}  // namespace

WebProcessRecovery::WebProcessRecovery(WebKitWebView* web_view) : web_view_(web_view) {
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessRecovery::~WebProcessRecovery() {
  if (pending_)
    g_source_remove(pending_);
  g_signal_handlers_disconnect_by_data(web_view_, this);
}

void WebProcessRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
  auto* recovery = static_cast<WebProcessRecovery*>(self);
  recovery->reason_ = reason_text(reason);
  // A process that died before its page had an address (one started for a message while the
  // reload waited) leaves the page it replaced as the one to load.
  if (const char* uri = webkit_web_view_get_uri(recovery->web_view_); uri && *uri)
    recovery->page_ = uri;
  if (recovery->pending_)
    return;  // a restart is already waiting for its turn
  const auto delay = restart_delay(recovery->last_restart_, std::chrono::steady_clock::now());
  if (delay == std::chrono::steady_clock::duration{}) {
    recovery->restart();
    return;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  recovery->pending_ = g_timeout_add(static_cast<guint>(ms), on_due, recovery);
}

gboolean WebProcessRecovery::on_due(gpointer self) {
  auto* recovery = static_cast<WebProcessRecovery*>(self);
  recovery->pending_ = 0;
  recovery->restart();
  return G_SOURCE_REMOVE;
}

void WebProcessRecovery::restart() {
  last_restart_ = std::chrono::steady_clock::now();
  report_event(std::string("web view restarted: ") + reason_);
  // The page the view has now, should it have been sent elsewhere while the reload waited, else
  // the one it had when its process died.
  const char* uri = webkit_web_view_get_uri(web_view_);
  const std::string page = uri && *uri ? std::string(uri) : page_;
  if (!page.empty()) {
    webkit_web_view_load_uri(web_view_, page.c_str());
  } else {
    webkit_web_view_reload(web_view_);
  }
}

}  // namespace kestrane::shell::gtk
