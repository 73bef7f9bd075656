#pragma once

#include <optional>
#include <string>

#include "shell/outcome.h"
#include "src/updater/update_client.h"

namespace kestrane::updater {

// Verifies the package again, writes it to a private temporary file, verifies that file, and runs
// the system's installer on it, waiting for it; fails with the error text. Each platform has its
// own (the Debian installer on Linux).
[[nodiscard]] shell::Outcome install_package(const UpdateDescriptor& update,
                                             const Package& package);

}  // namespace kestrane::updater
