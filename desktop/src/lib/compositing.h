#pragma once

#include <optional>

#include "shell/bridge.h"
#include "shell/window_shell.h"

namespace kestrane {

// The settings page's call that waits for a compositing manager to start or stop, so that its
// hint beside the transparency slider follows the screen. Only one page asks at a time.
struct CompositingWatch {
  std::optional<shell::Reply> waiting;
};

// Main thread, once at setup: answers the waiting call whenever compositing starts or stops.
void follow_compositing(shell::Shell& shell);

// Main thread: answers with whether the screen is composited, at once when that differs from
// what the page shows, otherwise when it changes. A call still waiting is answered now.
void wait_for_compositing_change(shell::Shell& shell, bool shown, shell::Reply reply);

}  // namespace kestrane
