/*
 * Registers one record of each shared type, default-built except for the updater wiring, which the
 * caller supplies and which is moved in.
 */
#include "src/lib/managed_app_states.h"

#include <utility>

#include "src/lib/app_state.h"
#include "src/lib/compositing.h"

namespace kestrane {

void manage_app_states(shell::ManagedStates& states, UpdaterWiring updater) {
  states.manage(AppState{});
  states.manage(Pending{});
  states.manage(Reconnect{});
  states.manage(CompositingWatch{});
  states.manage(std::move(updater));
}

}  // namespace kestrane
