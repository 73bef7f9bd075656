#include "src/lib/save_server.h"

#include <exception>

#include "shell/settings_store.h"
#include "src/lib/app_access.h"
#include "src/lib/server_address.h"
#include "src/lib/server_probe.h"
#include "src/lib/start_page.h"

namespace kestrane {
namespace {

// Checks the typed address and, when something answers there, stores it in the settings file
// and the state. Blocks on the connection check.
SaveServerOutcome check_and_store(shell::Shell& shell, const std::string& url) {
  const auto server = parse_server(url);
  if (!server)
    return std::unexpected("invalid");

  bool reachable = false;
  try {
    const std::string host = server->url().host.value_or("");
    const std::uint16_t port = server->port_or_default();
    reachable =
        shell.runtime().spawn_blocking([host, port] { return probe_server(host, port); }).get();
  } catch (const std::exception&) {
    // The check ended without a result: no thread for it (std::system_error), no memory, or a
    // broken promise.
    reachable = false;
  }
  if (!reachable)
    return std::unexpected("unreachable");

  const std::string stored = server->stored_form();
  if (shell::SettingsStore* store = shell.settings().settings()) {
    store->set("server", stored);
    // A settings file that cannot be written is not reported: the server still serves this
    // session, and the next save writes it again.
    static_cast<void>(store->save());
  }
  app_state(shell).with([&](AppState& s) { s.server = *server; });
  return stored;
}

}  // namespace

void save_server(shell::Shell& shell, std::string url,
                 std::function<void(SaveServerOutcome)> done) {
  shell.runtime().spawn([&shell, url = std::move(url), done = std::move(done)] {
    const SaveServerOutcome outcome = check_and_store(shell, url);
    // The answer goes to the page before the panel is pointed at the dashboard: the navigation
    // ends the page's pending requests, the answer among them.
    done(outcome);
    if (outcome)
      navigate_start_page(shell);
  });
}

}  // namespace kestrane
