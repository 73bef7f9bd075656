/*
 * Brings the application up in a fixed order: the stored server and display settings go into the
 * shared state, then the panel is created, then the parts around it start. The server read at the
 * beginning decides both the panel's first page and whether the panel is shown at the end.
 */
#include "src/lib/setup.h"

#include "shell/settings_store.h"
#include "shell/start_error.h"
#include "src/lib/app_access.h"
#include "src/lib/compositing.h"
#include "src/lib/panel.h"
#include "src/lib/reconnect.h"
#include "src/lib/settings_rules.h"
#include "src/lib/shortcut.h"
#include "src/lib/start_page.h"
#include "src/lib/tray.h"
#include "src/lib/tray_image.h"
#include "src/lib/update_service.h"

namespace kestrane {
namespace {

std::optional<ServerAddress> read_start_server(shell::Shell& shell) {
  shell::SettingsStore* store = shell.settings().settings();
  if (!store)
    return std::nullopt;
  const auto value = store->get("server");
  if (!value || !value->is_string())
    return std::nullopt;
  // The stored text passes the same checks as typed input, so an edited or damaged entry counts as
  // no server.
  return parse_server(value->get<std::string>());
}

void store_start_state(shell::Shell& shell, const std::optional<ServerAddress>& server) {
  app_state(shell).with([&](AppState& s) {
    s.server = server;
    // The settings store is read under the state's lock: the lock order is state, then store.
    if (shell::SettingsStore* store = shell.settings().settings()) {
      s.wide = reads_as_wide(store->get("size"));
      s.opacity = reads_as_opacity(store->get("opacity"));
    } else {
      // The same values the rules give for missing entries.
      s.wide = false;
      s.opacity = 1.0;
    }
  });
}

}  // namespace

void run_setup(shell::Shell& shell) {
  const auto server = read_start_server(shell);
  store_start_state(shell, server);

  if (!create_panel(shell, start_page_url(server))) {
    // Ends the setup here, before the tray, the shortcut and the update loop are started.
    throw shell::StartError("the panel window could not be created");
  }

  retry_on_network_change(shell);
  follow_compositing(shell);
  build_tray(shell, std::string(tray_icon_png()));
  register_shortcut(shell);
  start_update_loop(shell);

  // Without a server there is no dashboard to load, so the panel is shown at once.
  if (!server)
    show_panel(shell, true);
}

}  // namespace kestrane
