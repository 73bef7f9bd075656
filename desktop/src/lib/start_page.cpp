/*
 * Works out the panel's address from the stored server and hands the load to the main thread, so
 * callers on other threads do not touch the window themselves.
 */
#include "src/lib/start_page.h"

#include "src/lib/app_access.h"
#include "src/lib/reconnect.h"
#include "src/lib/window_labels.h"

namespace kestrane {

std::string start_page_url(const std::optional<ServerAddress>& server) {
  return server ? dashboard_url(*server) : local_page_url("setup.html");
}

void navigate_panel(shell::Shell& shell, std::string url) {
  shell.run_on_main([&shell, url = std::move(url)] {
    // Looked up inside the task, since the panel may have gone by the time it runs.
    if (shell::Window* panel = shell.find_window(kPanelLabel)) {
      on_panel_navigating(shell, url);
      panel->navigate(url);
    }
  });
}

void navigate_start_page(shell::Shell& shell) {
  const auto server = app_state(shell).with([](AppState& s) { return s.server; });
  navigate_panel(shell, start_page_url(server));
}

}  // namespace kestrane
