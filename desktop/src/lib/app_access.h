/*
 * Shorthands for reaching shared state through the shell; callers get the guarded wrapper, not the
 * bare state.
 */
#pragma once

#include "shell/window_shell.h"
#include "src/lib/app_state.h"

namespace kestrane {

inline shell::Guarded<AppState>& app_state(shell::Shell& shell) {
  return shell.states().get<AppState>();
}

inline shell::Guarded<Reconnect>& reconnect_state(shell::Shell& shell) {
  return shell.states().get<Reconnect>();
}

}  // namespace kestrane
