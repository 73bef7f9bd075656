#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/updater/update_client.h"

namespace kestrane::updater {

// This system's side of installing an update. The build links one definition per platform:
// deb_installer.cpp on Linux, nsis_installer.cpp on Windows.

// Verifies the package again, writes it where no other user can change it, verifies what was
// written and hands it to the system's installer. The error text, or nothing once the installer
// has installed it (Linux) or has started (Windows).
[[nodiscard]] std::optional<std::string> install_package(const UpdateDescriptor& update,
                                                         const Package& package);

// Whether the program ends after a successful install_package, the installer starting the new
// version itself once the program is gone (Windows), rather than restarting into it (Linux).
bool program_ends_after_install();

// Removes the packages that installations killed in earlier runs left behind.
void remove_installer_leftovers();

// The operating system's name in the manifest's platform keys: "linux" or "windows".
std::string_view operating_system();

}  // namespace kestrane::updater
