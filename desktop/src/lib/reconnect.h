#pragma once

#include <string>

#include "shell/window_shell.h"

namespace kestrane {

// When the dashboard does not load, the panel shows the failure page instead and tries the
// dashboard again by itself: on a back-off schedule, when the network changes and whenever the
// panel is shown. A retry first checks cheaply that the server answers and only then loads the
// dashboard; the first load that succeeds ends the retries. All of it runs on the main thread.

// The app points the panel at another page: a retry under way no longer replaces it.
void on_panel_navigating(shell::Shell& shell, const std::string& url);
// The panel's page loads, as its web view reports them.
void on_panel_load_started(shell::Shell& shell, const std::string& url);
void on_panel_load_committed(shell::Shell& shell, const std::string& url);
// True when the failure page replaces the failed page.
bool on_panel_load_failed(shell::Shell& shell, const shell::LoadFailure& failure);

// A retry at once, if the failure page shows; `fresh_start` begins the schedule anew.
void retry_dashboard_now(shell::Shell& shell, bool fresh_start);

// Retries whenever the system reports a change of the network.
void retry_on_network_change(shell::Shell& shell);

}  // namespace kestrane
