#include "shell/gtk/memory_release.h"

#include "shell/gtk/idle_library_pages.h"
#include "shell/gtk/web_process/message.h"

namespace kestrane::shell::gtk {

void release_memory_of_hidden_page(WebKitWebView* web_view) {
  static_cast<void>(drop_own_idle_library_pages());  // best effort: the pages stay otherwise
  webkit_web_view_send_message_to_page(
      web_view, webkit_user_message_new(kReleaseMemoryMessage, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace kestrane::shell::gtk
