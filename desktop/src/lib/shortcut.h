#pragma once

#include "shell/window_shell.h"

namespace kestrane {

inline constexpr const char* kShortcutAccelerator = "CommandOrControl+Alt+H";
inline constexpr const char* kShortcutDisplayText = "Ctrl+Alt+H";

// Registers the global shortcut that toggles the panel; a taken combination is reported on
// standard error and the application runs on without it. Where the desktop lets the user pick
// other keys, the keys it reports are what the settings show.
void register_shortcut(shell::Shell& shell);

}  // namespace kestrane
