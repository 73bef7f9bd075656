#pragma once

#include "shell/window_shell.h"

namespace kestrane {

// The setup sequence, run once on the main thread before the event loop delivers any event.
// Throws shell::StartError when the panel, the tray menu or the tray icon cannot be built.
void run_setup(shell::Shell& shell);

}  // namespace kestrane
