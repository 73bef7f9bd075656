#include "shell/gtk/memory_release.h"

#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/idle_library_pages.h"
#include "shell/gtk/web_process/message.h"

namespace kestrane::shell::gtk {
namespace {

// A release that waits for the idle main loop, and whether the page's process still runs then.
class PendingRelease {
 public:
  PendingRelease(WebKitWebView* web_view, bool page_process_runs)
      : page_process_runs_(page_process_runs) {
    view_.set(web_view);
    if (page_process_runs_)
      terminated_ =
          g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_terminated), this);
  }
  ~PendingRelease() {
    if (const auto web_view = view_.get(); web_view && terminated_)
      g_signal_handler_disconnect(web_view.get(), terminated_);
  }
  PendingRelease(const PendingRelease&) = delete;
  PendingRelease& operator=(const PendingRelease&) = delete;

  void release() {
    static_cast<void>(drop_own_idle_library_pages());  // best effort: the pages stay otherwise
    // A message to a page whose process is gone would start a new process for it, with an empty
    // page in place of the one that died, for nothing: the memory went with the old one.
    if (!page_process_runs_)
      return;
    if (const auto web_view = view_.get()) {
      webkit_web_view_send_message_to_page(web_view.get(),
                                           webkit_user_message_new(kReleaseMemoryMessage, nullptr),
                                           nullptr, nullptr, nullptr);
    }
  }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<PendingRelease*>(self)->page_process_runs_ = false;
  }

  GObjectWeakRef<WebKitWebView> view_;
  bool page_process_runs_;
  gulong terminated_ = 0;
};

gboolean release_now(gpointer data) {
  static_cast<PendingRelease*>(data)->release();
  return G_SOURCE_REMOVE;
}

void free_release(gpointer data) {
  std::unique_ptr<PendingRelease> owned(static_cast<PendingRelease*>(data));
}

}  // namespace

void release_memory_of_hidden_page(WebKitWebView* web_view, bool page_process_runs) {
  // Reading the mappings takes this process some milliseconds: after the main loop has sent
  // the hide to the display and handled what else waits.
  auto pending = std::make_unique<PendingRelease>(web_view, page_process_runs);
  g_idle_add_full(G_PRIORITY_LOW, release_now, pending.release(), free_release);
}

}  // namespace kestrane::shell::gtk
