/*
 * Fills an UpdaterWiring from the build's settings and the updater's platform functions, so the
 * update service itself depends on neither. The ready listener stays unset here; the tray supplies
 * it later through on_update_ready.
 */
#include "src/lib/updater_wiring.h"

#include <thread>

#include "build_config.h"
#include "src/lib/build_identity.h"
#include "src/updater/http.h"
#include "src/updater/installer.h"
#include "src/updater/minisign.h"

namespace kestrane {

UpdaterWiring make_updater_wiring() {
  UpdaterWiring wiring;
  auto& config = wiring.config;
  // Without an endpoint the list stays empty, which check_and_download reports as disabled rather
  // than failed.
  if (!update_endpoint().empty())
    config.endpoints = {std::string(update_endpoint())};
  config.pubkey = update_pubkey();
  config.install_mode = build::kUpdateInstallMode;
  config.dangerous_insecure_transport = KESTRANE_UPDATE_DANGEROUS_INSECURE_TRANSPORT;
  config.dangerous_accept_invalid_certs = KESTRANE_UPDATE_DANGEROUS_ACCEPT_INVALID_CERTS;
  config.dangerous_accept_invalid_hostnames = KESTRANE_UPDATE_DANGEROUS_ACCEPT_INVALID_HOSTNAMES;
  config.require_signed_version = KESTRANE_UPDATE_REQUIRE_SIGNED_VERSION;
  config.allow_downgrades = KESTRANE_UPDATE_ALLOW_DOWNGRADES;
  config.extra_ca_pem = updater::decode_base64(update_extra_ca()).value_or("");
  config.limits.stall_time = std::chrono::seconds(update_stall_seconds());
  wiring.target.os = std::string(updater::operating_system());
  wiring.target.installer_kind = installer_kind();
  wiring.current_version = build_version();
  // Reads its settings from the config passed to each call and captures nothing, so it stays valid
  // when the wiring is copied or moved.
  wiring.http = [](const updater::UpdaterConfig& c) {
    return updater::make_http_client(
        {c.dangerous_accept_invalid_certs, c.dangerous_accept_invalid_hostnames,
         c.dangerous_insecure_transport, c.extra_ca_pem},
        c.limits);
  };
  wiring.install = updater::install_package;
  // Decides how install_pending finishes: true exits with status 0, false restarts the program.
  wiring.exit_after_install = updater::program_ends_after_install();
  wiring.sleep = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); };
  wiring.first_check_delay = std::chrono::seconds(update_first_check_seconds());
  wiring.remove_leftovers = [] { updater::remove_installer_leftovers(); };
  return wiring;
}

}  // namespace kestrane
