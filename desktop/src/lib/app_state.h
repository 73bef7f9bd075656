#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_shell.h"
#include "src/lib/server_address.h"

namespace kestrane {

enum class SizePreset { compact, wide };

// The application's shared state; one instance behind one mutex, reached through the shell.
struct AppState {
  std::optional<ServerAddress> server;
  std::optional<shell::Rect> tray_rect;
  std::optional<std::chrono::steady_clock::time_point> hidden_at;
  double opacity = 1.0;
  bool wide = false;
  // The panel shows, unfocused, the settings window's change of size or transparency; it goes
  // when the user leaves that window.
  bool shown_for_settings = false;
  std::optional<shell::MenuHandle> tray_menu;
  bool update_entry_added = false;
  // The keys the desktop reports for the global shortcut, where it lets the user choose them.
  std::optional<std::string> shortcut_trigger;
};

// The panel's way back to the dashboard while the failure page shows. Touched on the main thread
// only; its lock is never held together with another.
struct Reconnect {
  bool failure_page_shown = false;
  std::size_t retries = 0;  // since the failure page first showed
  std::optional<shell::TimerId> retry_timer;
  std::optional<shell::TimerId> answer_timeout;  // a load of the server's pages is under way
  bool probing = false;
  bool probe_again = false;  // asked for while a check was under way that may predate the ask
  // Where the schedule stood when the server's pages last took over from the failure page.
  struct Left {
    std::size_t retries = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Left> left;
};

}  // namespace kestrane
