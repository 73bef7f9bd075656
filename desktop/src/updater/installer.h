#pragma once

#include <optional>
#include <string>

#include "src/updater/update_client.h"

namespace kestrane::updater {

// Verifies the package again, writes it to a private temporary file, verifies that file, and runs
// the system's installer on it, waiting for it. The error text, or nothing once it is installed.
// Each platform has its own (the Debian installer on Linux).
[[nodiscard]] std::optional<std::string> install_package(const UpdateDescriptor& update,
                                                         const Package& package);

}  // namespace kestrane::updater
