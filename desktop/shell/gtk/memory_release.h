#pragma once

#include <webkit2/webkit2.h>

namespace kestrane::shell::gtk {

// Gives back, each time a window's page is left unseen, memory that the app's processes keep
// without using it: the pages of idle libraries (shell/support/idle_library_mappings.h) are
// dropped in this process and, through our web process extension, in the page's process. It
// happens once the main loop is idle, after the hide reached the display, and while the page
// still runs, before the hidden page pauses. A page whose process is gone (page_process_runs
// false, or it dies before the release) is left alone. A failure leaves the memory where it was;
// nothing is reported.
//
// The network process runs no code of ours and keeps its share: another process's pages can be
// paged out only with CAP_SYS_NICE, and only those that no other process maps.
void release_memory_of_hidden_page(WebKitWebView* web_view, bool page_process_runs);

}  // namespace kestrane::shell::gtk
