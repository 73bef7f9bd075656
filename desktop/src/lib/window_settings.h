#pragma once

#include <optional>

#include "shell/window_shell.h"

namespace kestrane {

// Applies a size preset and an opacity when given, writes both current values to the settings
// file and shows the panel without taking the focus.
void set_window(shell::Shell& shell, std::optional<bool> wide, std::optional<double> opacity);

// Points the panel at the setup page, closes the settings window and shows the panel focused.
void change_server(shell::Shell& shell);

}  // namespace kestrane
