#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window_shell.h"
#include "src/updater/update_client.h"

namespace kestrane {

// The result of one update check.
struct UpdateStatus {
  // disabled: the build has no update endpoint (the build-tree program), so nothing was checked.
  enum class State { current, ready, failed, disabled };
  State state = State::current;
  std::string version;  // for ready
};

// {"state":"current"}, {"state":"ready","version":"0.1.3"}, {"state":"failed"} or
// {"state":"disabled"}.
nlohmann::ordered_json status_json(const UpdateStatus& status);

// Installs a verified update; fails with the error text.
using Installer =
    std::function<shell::Outcome(const updater::UpdateDescriptor&, const updater::Package&)>;

// A downloaded, verified update waiting for the user's restart.
struct PendingUpdate {
  updater::UpdateDescriptor update;
  updater::Package package;
};

// Told the version once a downloaded update is ready; runs on the thread that checked.
using ReadyListener = std::function<void(const std::string& version)>;

struct Pending {
  std::optional<PendingUpdate> update;
};

inline shell::Guarded<Pending>& pending_update(shell::Shell& shell) {
  return shell.states().get<Pending>();
}

inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckInterval{21600};

// What the update service runs on; registered as managed state when the app is assembled.
struct UpdaterWiring {
  updater::UpdaterConfig config;
  updater::Target target;
  std::string current_version;
  updater::HttpFactory http;
  Installer install;
  std::function<void(std::chrono::seconds)> sleep;
  // The wait before the first check; test releases shorten it (see build_identity.h).
  std::chrono::seconds first_check_delay = kFirstCheckDelay;
  // Removes what an installation killed in an earlier run left behind.
  std::function<void()> remove_leftovers;
  // After a successful install: the program ends with status 0 and the installer starts the new
  // version (Windows), rather than restarting into it.
  bool exit_after_install = false;
  // The rest of the app's part once an update is ready (the tray offers the restart); none
  // until the tray is built.
  ReadyListener on_ready;
};

// Hands the service its ready listener; replaces an earlier one.
void on_update_ready(shell::Shell& shell, ReadyListener listener);

// Checks for a newer release and downloads and verifies it; blocks, so it runs off the main
// thread. A pending update is reported without asking the endpoint.
UpdateStatus check_and_download(shell::Shell& shell);

// Installs the pending update and has the shell restart the program, or end it where the installer
// starts the new version; false when none was pending or installing failed, true when the
// program is ending for the new version.
bool install_pending(shell::Shell& shell);

// On its own thread: removes an earlier run's leftovers, then checks after the wiring's first
// delay (20 seconds) and every six hours until an update is ready.
void start_update_loop(shell::Shell& shell);

}  // namespace kestrane
