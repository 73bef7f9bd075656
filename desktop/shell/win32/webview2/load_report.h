#pragma once

#include <optional>
#include <string>

#include "shell/win32/webview2/webview2_api.h"
#include "shell/window_shell.h"

namespace kestrane::shell::win32::webview2 {

// Why the navigation of the address failed, as the engine's error status and the server's
// answer (0 when none came) tell it; nothing for a navigation that was stopped or replaced,
// which is no failure.
std::optional<LoadFailure> load_failure(const std::string& url,
                                        COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);

}  // namespace kestrane::shell::win32::webview2
