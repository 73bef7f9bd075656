#include "src/updater/update_service.h"

#include "src/lib/app_access.h"

namespace kestrane {

void install_pending(shell::Shell& shell) {
  // The slot is emptied whatever the outcome; downloading and installing arrive with the
  // update client.
  pending_update(shell).with([](Pending& p) { p.update.reset(); });
}

}  // namespace kestrane
