#pragma once

#include <string_view>

// The values that differ between builds of the same sources (another version, the packaged
// program). They live in one generated translation unit per executable, so a variant is the same
// objects linked with another copy of that unit.
namespace kestrane {

// The running program's semantic version, e.g. "0.1.2".
std::string_view build_version();

// How the program was installed: "deb" for the Debian package, "unknown" for a build-tree
// program. Decides the update platform keys.
std::string_view installer_kind();

// The secure address of the release manifest.
std::string_view update_endpoint();

// The minisign public key (base64 of the public-key file) that updates must be signed with.
std::string_view update_pubkey();

// Base64 of a PEM certificate trusted for the update endpoint besides the system's store; empty
// for every shipped build (test builds trust their test CA this way).
std::string_view update_extra_ca();

// How long a transfer may stall (less than a byte per second) before it is given up.
int update_stall_seconds();

// How long after start the first update check waits: 20 seconds, shorter only in test releases,
// whose tests need not sit through it.
int update_first_check_seconds();

}  // namespace kestrane
