#pragma once

#include <functional>
#include <optional>

#include "shell/window_shell.h"

namespace kestrane {

// Applies a size preset and an opacity when given, shows the panel without taking the focus and
// writes both current values to the settings file on a task; `saved` runs, on that task, once
// the file is written.
void set_window(shell::Shell& shell, std::optional<bool> wide, std::optional<double> opacity,
                std::function<void()> saved);

// Points the panel at the setup page, closes the settings window and shows the panel focused.
void change_server(shell::Shell& shell);

}  // namespace kestrane
