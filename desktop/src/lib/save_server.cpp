#include "src/lib/save_server.h"

#include "shell/settings_store.h"
#include "src/lib/app_access.h"
#include "src/lib/server_address.h"
#include "src/lib/server_probe.h"
#include "src/lib/start_page.h"

namespace kestrane {

SaveServerOutcome save_server_blocking(shell::Shell& shell, const std::string& url) {
  const auto server = parse_server(url);
  if (!server)
    return {false, "invalid"};

  bool reachable = false;
  try {
    const std::string host = server->url().host.value_or("");
    const std::uint16_t port = server->port_or_default();
    reachable =
        shell.runtime().spawn_blocking([host, port] { return probe_server(host, port); }).get();
  } catch (...) {
    reachable = false;  // the check ended without a result
  }
  if (!reachable)
    return {false, "unreachable"};

  const std::string stored = server->stored_form();
  if (shell::SettingsStore* store = shell.settings().open("settings.json")) {
    store->set("server", stored);
    store->save();
  }
  app_state(shell).with([&](AppState& s) { s.server = *server; });
  navigate_start_page(shell);
  return {true, stored};
}

void save_server(shell::Shell& shell, std::string url,
                 std::function<void(SaveServerOutcome)> done) {
  shell.runtime().spawn([&shell, url = std::move(url), done = std::move(done)] {
    done(save_server_blocking(shell, url));
  });
}

}  // namespace kestrane
