#pragma once

#include "src/lib/update_service.h"

namespace kestrane {

// The update service's wiring in the running program: this build's configuration, the platform's
// HTTP client, the system's package installer and real sleeps.
UpdaterWiring make_updater_wiring();

}  // namespace kestrane
