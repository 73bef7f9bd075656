#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

namespace kestrane::shell::gtk {

// Reloads a web view's page when its web process dies (a crash, the memory limit, a kill), paced
// so that a page that keeps killing it is not reloaded in a loop. Lives as long as the web view.
class WebProcessRecovery {
 public:
  explicit WebProcessRecovery(WebKitWebView* web_view);
  ~WebProcessRecovery();

  WebProcessRecovery(const WebProcessRecovery&) = delete;
  WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static gboolean on_due(gpointer self);
  void restart();

  WebKitWebView* web_view_;
  const char* reason_ = "";
  // The page the view showed, or was loading, when its process last died. Whatever makes the
  // view start a new process before the reload (a message to the page, a script) leaves it on
  // an empty page that has no address.
  std::string page_;
  guint pending_ = 0;  // the timer of a restart that waits for its turn
  std::optional<std::chrono::steady_clock::time_point> last_restart_;
};

}  // namespace kestrane::shell::gtk
