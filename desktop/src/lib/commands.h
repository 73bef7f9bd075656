#pragma once

#include "shell/bridge.h"
#include "shell/window_shell.h"

namespace kestrane {

// The commands the pages reach through the script bridge.
shell::Commands make_commands(shell::Shell& shell);

}  // namespace kestrane
