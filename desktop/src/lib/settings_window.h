#pragma once

#include "shell/window_shell.h"

namespace kestrane {

// Opens the settings window, or brings the open one forward.
void open_settings(shell::Shell& shell);

// Closes the settings window if it is open.
void close_settings(shell::Shell& shell);

}  // namespace kestrane
