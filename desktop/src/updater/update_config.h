#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/outcome.h"
#include "src/updater/http.h"

namespace kestrane::updater {

// The update client's build settings.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode = "passive";     // the Windows installer's mode
  std::vector<std::string> installer_args;  // the Windows installer's extra arguments
  bool dangerous_insecure_transport = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  std::string extra_ca_pem;
  TransferLimits limits;
};

// What this build is: where it runs and how it was packaged.
struct Target {
  std::string os = "linux";
  std::string arch = "x86_64";
  std::string installer_kind = "unknown";  // "deb", "nsis", or "unknown" when not packaged
};

inline constexpr const char* kInsecureEndpointError =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* kNoEndpointsError = "Updater does not have any endpoints set.";
inline constexpr const char* kNoManifestError =
    "Could not fetch a valid release JSON from the remote";

// The platform keys looked up in a manifest, most specific first.
std::vector<std::string> platform_keys(const Target& target);

// Replaces the endpoint variables, plain and percent-encoded.
std::string expand_endpoint(std::string endpoint, const Target& target,
                            const std::string& current_version);

// Fails with the error that keeps the client from starting with this configuration.
[[nodiscard]] shell::Outcome check_config(const UpdaterConfig& config);

}  // namespace kestrane::updater
