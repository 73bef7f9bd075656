#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/outcome.h"
#include "src/updater/update_client.h"

namespace kestrane::updater {

// This system's side of installing an update; each platform has its own (deb_installer.cpp on
// Linux, installer_windows.cpp on Windows).

// Verifies the package again, writes it to a private temporary file, verifies that file, and
// hands it to the system's installer. Succeeds once the installer has installed it (Linux, which
// waits for it) or has started (Windows, where it waits for this program to end); else fails with
// the error text.
[[nodiscard]] shell::Outcome install_package(const UpdateDescriptor& update,
                                             const Package& package);

// Whether the program ends after a successful install_package, the installer starting the new
// version itself once the program is gone (Windows), rather than restarting into it (Linux).
bool program_ends_after_install();

// Removes the packages that installations killed in earlier runs left behind.
void remove_installer_leftovers();

// The operating system's name in the manifest's platform keys: "linux" or "windows".
std::string_view operating_system();

}  // namespace kestrane::updater
