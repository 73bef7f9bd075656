#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/window_shell.h"
#include "src/lib/server_address.h"

namespace kestrane {

enum class NavigationVerdict { allow, open_external };

// Whether the panel may follow a navigation: the application's own pages and the stored
// server's origin stay in the panel; everything else goes to the system's default program.
NavigationVerdict decide_navigation(std::string_view target, std::string_view local_scheme,
                                    std::string_view local_host,
                                    const std::optional<std::string>& server_stored_form);

// Only web and mail addresses reach the link opener.
bool opens_externally(std::string_view url);

void open_external(shell::Shell& shell, const std::string& url);
bool allow_navigation(shell::Shell& shell, const std::string& url);
void refuse_new_window(shell::Shell& shell, const std::string& url);

shell::NavigationHandlers panel_navigation_handlers(shell::Shell& shell);

}  // namespace kestrane
