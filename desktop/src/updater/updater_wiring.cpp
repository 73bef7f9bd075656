/*
 * Fills the updater's wiring with its working parts: settings from the build configuration, a curl
 * client, the package installer and a sleep on the calling thread. Settings not assigned here keep
 * the defaults of their structs.
 */
#include "src/updater/updater_wiring.h"

#include <thread>

#include "build_config.h"
#include "src/updater/curl_http.h"
#include "src/updater/deb_installer.h"

namespace kestrane {

UpdaterWiring make_updater_wiring() {
  UpdaterWiring wiring;
  auto& config = wiring.config;
  // Without this test an empty setting would become a list holding one empty address instead of an
  // empty list.
  if (*build::kUpdateEndpoint)
    config.endpoints = {build::kUpdateEndpoint};
  config.pubkey = build::kUpdatePubkey;
  config.install_mode = build::kUpdateInstallMode;
  wiring.target.installer_kind = "unknown";
  wiring.current_version = build::kVersion;
  // Captures nothing: the settings are read from the configuration passed in when the client is
  // made, not from this function's local one.
  wiring.http = [](const updater::UpdaterConfig& c) {
    return updater::make_curl_client({c.dangerous_accept_invalid_certs,
                                      c.dangerous_accept_invalid_hostnames,
                                      c.dangerous_insecure_transport, c.extra_ca_pem},
                                     c.limits);
  };
  wiring.install = updater::install_package;
  wiring.sleep = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); };
  return wiring;
}

}  // namespace kestrane
