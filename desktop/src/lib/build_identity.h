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

}  // namespace kestrane
