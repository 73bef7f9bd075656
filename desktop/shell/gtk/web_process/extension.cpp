// Loaded into each of the app's web processes. It tells the app which process shows each of its
// pages, so that the app can pause the process of a page nobody sees; it gives back the pages of
// libraries the process no longer uses when the app asks, as a window hides; and it ties the
// process's life to the app's: a paused process cannot notice that the app is gone.

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/idle_library_pages.h"
#include "shell/gtk/web_process/message.h"

namespace {

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message),
                kestrane::shell::gtk::kReleaseMemoryMessage) != 0)
    return FALSE;
  // The EGL display was made at the process's start and the page has painted: what LLVM, Mesa
  // and the speech voices hold now stays unused. A failure leaves the pages where they were.
  static_cast<void>(kestrane::shell::gtk::drop_own_idle_library_pages());
  // What the C library's heap holds free (reading the mappings above took a megabyte of it)
  // stays resident until it is given back.
  malloc_trim(0);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(kestrane::shell::gtk::kWebProcessMessage,
                              g_variant_new_uint32(static_cast<guint32>(getpid()))),
      nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // The app passes its own process id. A process whose app is already gone (it ended between
  // the launch and this line) ends at once; any other ends with the app.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (user_data && g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_UINT32) &&
      static_cast<pid_t>(g_variant_get_uint32(const_cast<GVariant*>(user_data))) != getppid()) {
    _exit(0);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
