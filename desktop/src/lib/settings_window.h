#pragma once

#include "shell/window_shell.h"

namespace kestrane {

// The key that opens the settings window from the panel and from the settings window itself, as
// the tray menu's settings entry shows it.
inline constexpr char kSettingsAccelerator[] = "CommandOrControl+,";

// Opens the settings window, or brings the open one forward.
void open_settings(shell::Shell& shell);

// The windows' binding of kSettingsAccelerator to open_settings.
shell::KeyBinding settings_key_binding(shell::Shell& shell);

// Closes the settings window if it is open.
void close_settings(shell::Shell& shell);

}  // namespace kestrane
