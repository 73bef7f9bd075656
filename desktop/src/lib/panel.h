#pragma once

#include <string>

#include "shell/window_shell.h"

namespace kestrane {

// Creates the hidden panel window on its start page, with its window events and navigation
// handling attached. False when the window cannot be created.
bool create_panel(shell::Shell& shell, const std::string& start_url);

void show_panel(shell::Shell& shell, bool focus);
void hide_panel(shell::Shell& shell);
// Hides the panel if it shows a change made in the settings window (without the focus), for the
// user left that window: closed it, or went to another program.
void hide_panel_shown_for_settings(shell::Shell& shell);
void toggle_panel(shell::Shell& shell);

// The panel's own window events.
void on_panel_close_requested(shell::Shell& shell);
void on_panel_focus_lost(shell::Shell& shell);

}  // namespace kestrane
