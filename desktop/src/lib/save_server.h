#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/window_shell.h"

namespace kestrane {

// The stored form of the address, or why it was not stored: "invalid" or "unreachable".
using SaveServerOutcome = std::expected<std::string, std::string>;

// Checks the typed address, stores it and points the panel at its dashboard. Runs as a task:
// returns at once; `done` is called on the task's thread when the outcome is known, before the
// panel is pointed at the dashboard.
void save_server(shell::Shell& shell, std::string url, std::function<void(SaveServerOutcome)> done);

}  // namespace kestrane
