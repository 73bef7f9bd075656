#pragma once

#include <string>

#include "shell/window_shell.h"
#include "src/lib/tray_texts.h"

namespace kestrane {

// The menu entry that shows the panel; the global shortcut is named after it.
inline constexpr const char* kOpenEntryId = "open";

TrayTexts tray_texts(shell::Shell& shell);

// Builds the tray menu and icon and stores the menu in the state. Throws shell::StartError when
// the menu or the icon cannot be built.
void build_tray(shell::Shell& shell, const std::string& png);

void on_tray_click(shell::Shell& shell, const shell::TrayClick& click);
void on_menu_activated(shell::Shell& shell, const std::string& id);

}  // namespace kestrane
