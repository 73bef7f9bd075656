#pragma once

#include "shell/managed_state.h"
#include "src/lib/update_service.h"

namespace kestrane {

// Registers every shared record the app's handlers, commands and threads reach. The update
// service's wiring is passed in so that tests can register one that checks nothing.
void manage_app_states(shell::ManagedStates& states, UpdaterWiring updater);

}  // namespace kestrane
