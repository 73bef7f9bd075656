#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/updater/installer.h"
#include "src/updater/update_client.h"

namespace kestrane::updater {

// The command that installs a package file of the recorded installer kind: apt-get resolves the
// package's new dependencies; as a user it runs through pkexec, so the desktop asks for the
// administrator's password. Nothing for a kind this system cannot install.
std::optional<std::vector<std::string>> installer_command(const std::string& installer_kind,
                                                          const std::string& package_path,
                                                          bool running_as_root);

// Runs the installer's command and waits for it; the error text, or nothing when it succeeded.
// `inherited_fd` stays open in it: the package's lock then lasts as long as the installer, even
// if this process is killed first.
[[nodiscard]] std::optional<std::string> run_installer(const std::vector<std::string>& command,
                                                       int inherited_fd);

}  // namespace kestrane::updater
