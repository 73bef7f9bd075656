#pragma once

namespace kestrane::shell::gtk {

// Whether WebKit paints the pages in this process's windows without GL, as the environment
// says (accelerated compositing and the DMA-BUF renderer both disabled).
bool pages_paint_without_gl(const char* disable_compositing, const char* disable_dmabuf);

// Leaves this process without EGL drivers, so that the display WebKit asks EGL for here (and
// never draws on when the pages paint without GL) loads no GPU or software GL driver. Mesa's
// driver pulls in LLVM: about 10 MiB of relocated pages and private data per process. Processes
// started later keep their drivers: the web process needs one.
void leave_this_process_without_egl_drivers();

}  // namespace kestrane::shell::gtk
