#pragma once

#include "shell/window_shell.h"

namespace kestrane {

// Installs the pending update and restarts; returns when none is pending or installing failed.
void install_pending(shell::Shell& shell);

}  // namespace kestrane
