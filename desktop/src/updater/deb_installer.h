#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/outcome.h"
#include "src/updater/update_client.h"

namespace kestrane::updater {

// The command that installs a package file of the recorded installer kind: apt-get resolves the
// package's new dependencies; as a user it runs through pkexec, so the desktop asks for the
// administrator's password. Nothing for a kind this system cannot install.
std::optional<std::vector<std::string>> installer_command(const std::string& installer_kind,
                                                          const std::string& package_path,
                                                          bool running_as_root);

// Runs the installer's command and waits for it; fails with the error text.
// `inherited_fd` stays open in it: the package's lock then lasts as long as the installer, even
// if this process is killed first.
[[nodiscard]] shell::Outcome run_installer(const std::vector<std::string>& command,
                                           int inherited_fd);

// Verifies the package again, writes it to a private temporary file, verifies that file, and runs
// the system's installer on it, waiting for it; fails with the error text.
[[nodiscard]] shell::Outcome install_package(const UpdateDescriptor& update,
                                             const Package& package);

}  // namespace kestrane::updater
