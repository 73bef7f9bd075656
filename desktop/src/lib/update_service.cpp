/*
 * Checks for, downloads, holds and installs updates, using the UpdaterWiring and Pending values
 * kept in the shell's states. check_and_download puts a finished download into Pending and then
 * calls the ready listener; install_pending takes it out and ends or restarts the program. All
 * callers share that one slot, so a check made while it is full answers ready without using the
 * network.
 */
#include "src/lib/update_service.h"

#include <thread>

#include "shell/diagnostics.h"
#include "src/lib/printable.h"

namespace kestrane {
namespace {

// Returns a copy, so slow work such as a download or an installation runs outside the guarded
// access.
UpdaterWiring wiring(shell::Shell& shell) {
  return shell.states().get<UpdaterWiring>().with([](UpdaterWiring& w) { return w; });
}

void log_line(const char* prefix, const std::string& text) {
  shell::report_event(prefix + printable(text));
}

UpdateStatus failed() {
  return {UpdateStatus::State::failed, {}};
}

}  // namespace

void on_update_ready(shell::Shell& shell, ReadyListener listener) {
  shell.states().get<UpdaterWiring>().with(
      [&](UpdaterWiring& w) { w.on_ready = std::move(listener); });
}

nlohmann::ordered_json status_json(const UpdateStatus& status) {
  nlohmann::ordered_json json;
  switch (status.state) {
    case UpdateStatus::State::current:
      json["state"] = "current";
      break;
    case UpdateStatus::State::ready:
      json["state"] = "ready";
      json["version"] = status.version;
      break;
    case UpdateStatus::State::failed:
      json["state"] = "failed";
      break;
    case UpdateStatus::State::disabled:
      json["state"] = "disabled";
      break;
  }
  return json;
}

UpdateStatus check_and_download(shell::Shell& shell) {
  const auto pending = pending_update(shell).with([](Pending& p) -> std::optional<std::string> {
    if (!p.update)
      return std::nullopt;
    return p.update->update.version;
  });
  if (pending)
    return {UpdateStatus::State::ready, *pending};

  const UpdaterWiring w = wiring(shell);
  // Not a failure: such a build was made to check nothing, and no connection would help.
  if (w.config.endpoints.empty())
    return {UpdateStatus::State::disabled, {}};
  auto set_up = updater::UpdateClient::set_up(w.config, w.target, w.current_version, w.http);
  if (!set_up) {
    log_line("update check failed: ", set_up.error().text);
    return failed();
  }
  auto& client = *set_up;
  auto checked = client.check();
  if (!checked) {
    log_line("update check failed: ", checked.error().text);
    return failed();
  }
  // Two layers: the error case was handled above, and an empty optional inside a successful result
  // means there is nothing newer.
  if (!*checked)
    return {UpdateStatus::State::current, {}};
  auto update = std::move(**checked);
  auto downloaded = client.download(update);
  if (!downloaded) {
    log_line("update download failed: ", downloaded.error().text);
    return failed();
  }

  // Copied first because update is moved into the slot below, while the listener and the result
  // still need the version. The slot is filled before the listener runs, so whatever the listener
  // offers can already be installed.
  const std::string version = update.version;
  log_line("update ", version + " downloaded");
  pending_update(shell).with([&](Pending& p) {
    p.update = PendingUpdate{std::move(update), std::move(*downloaded)};
  });
  // The wiring as it is now: the tray may have been built since the check began.
  if (const auto on_ready = wiring(shell).on_ready)
    on_ready(version);
  return {UpdateStatus::State::ready, version};
}

bool install_pending(shell::Shell& shell) {
  std::optional<PendingUpdate> taken;
  // The swap reads and empties the slot in one step, so of two calls only one gets the update.
  // After a failed installation the slot stays empty, and another check has to download the update
  // again.
  pending_update(shell).with([&](Pending& p) { taken.swap(p.update); });
  if (!taken)
    return false;
  const auto w = wiring(shell);
  const auto installed = w.install ? w.install(taken->update, taken->package)
                                   : std::unexpected(std::string("no installer is available"));
  if (!installed) {
    log_line("update install failed: ", installed.error());
    return false;
  }
  taken.reset();
  // The exit runs the shell's clean-up (the tray icon goes) while the installer waits for it.
  if (w.exit_after_install)
    shell.exit(0);
  else
    shell.restart();
  return true;
}

void start_update_loop(shell::Shell& shell) {
  const auto w = wiring(shell);
  // The thread is detached and keeps a reference to the shell, which must therefore live as long
  // as the loop; the wiring's functions and delay are copied.
  std::thread([&shell, sleep = w.sleep, first_delay = w.first_check_delay,
               remove_leftovers = w.remove_leftovers] {
    if (remove_leftovers)
      remove_leftovers();
    sleep(first_delay);
    // Only ready and disabled end the loop. A failed check waits the same 21600 seconds as a
    // current one, with no earlier retry.
    for (auto state = check_and_download(shell).state;
         state != UpdateStatus::State::ready && state != UpdateStatus::State::disabled;
         state = check_and_download(shell).state) {
      sleep(kCheckInterval);
    }
  }).detach();
}

}  // namespace kestrane
