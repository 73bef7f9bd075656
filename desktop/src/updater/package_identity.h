#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shell/outcome.h"
#include "src/updater/update_config.h"

namespace kestrane::updater {

inline constexpr const char* kPackageName = "kestrane-desktop";
// The product name of the Windows installer's version resource.
inline constexpr const char* kProductName = "Kestrane";

// Whether a verified package is the release the endpoint announced: this application, that
// version, for this machine. Each installer kind reads its own metadata (a .deb's control file;
// the Windows installer's version resource); the failure says what differs. Kinds this system
// cannot install are not read.
[[nodiscard]] shell::Outcome check_package_identity(const Target& target,
                                                    const std::string& announced_version,
                                                    std::span<const std::uint8_t> package);

// The Debian form of a semantic version: the pre-release after a tilde, so that it ranks below
// its release as it does in semantic versions (0.2.0-beta.1 is 0.2.0~beta.1).
std::string debian_version(const std::string& semver);

// The Debian name of a processor architecture ("x86_64" is "amd64"), "" when unknown.
std::string debian_architecture(const std::string& arch);

}  // namespace kestrane::updater
