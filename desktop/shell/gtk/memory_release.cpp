#include "shell/gtk/memory_release.h"

#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/idle_library_pages.h"
#include "shell/gtk/web_process/message.h"

namespace kestrane::shell::gtk {
namespace {

using HiddenView = GObjectWeakRef<WebKitWebView>;

gboolean release_now(gpointer data) {
  static_cast<void>(drop_own_idle_library_pages());  // best effort: the pages stay otherwise
  if (const auto web_view = static_cast<HiddenView*>(data)->get()) {
    webkit_web_view_send_message_to_page(web_view.get(),
                                         webkit_user_message_new(kReleaseMemoryMessage, nullptr),
                                         nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void free_view(gpointer data) {
  std::unique_ptr<HiddenView> owned(static_cast<HiddenView*>(data));
}

}  // namespace

void release_memory_of_hidden_page(WebKitWebView* web_view) {
  // Reading the mappings takes this process some milliseconds: after the main loop has sent
  // the hide to the display and handled what else waits.
  auto view = std::make_unique<HiddenView>();
  view->set(web_view);
  g_idle_add_full(G_PRIORITY_LOW, release_now, view.release(), free_view);
}

}  // namespace kestrane::shell::gtk
