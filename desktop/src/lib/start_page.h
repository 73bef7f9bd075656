#pragma once

#include <optional>
#include <string>

#include "shell/window_shell.h"
#include "src/lib/server_address.h"

namespace kestrane {

// The panel's start page: the server's dashboard, or the setup page when there is no server.
std::string start_page_url(const std::optional<ServerAddress>& server);

// Any thread: asks the panel's web view to load the address; nothing happens without a panel.
void navigate_panel(shell::Shell& shell, std::string url);

// Any thread: points the panel at the start page of the current server.
void navigate_start_page(shell::Shell& shell);

}  // namespace kestrane
