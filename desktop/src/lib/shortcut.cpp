/*
 * Asks the shell for the global shortcut that toggles the panel and handles its three callbacks:
 * key reports, failure to register, and a changed trigger, which is kept in the application state.
 */
#include "src/lib/shortcut.h"

#include <string>

#include "shell/diagnostics.h"
#include "src/lib/app_access.h"
#include "src/lib/panel.h"
#include "src/lib/printable.h"
#include "src/lib/tray.h"

namespace kestrane {

void register_shortcut(shell::Shell& shell) {
  shell::ShortcutRequest request;
  request.id = kOpenEntryId;
  request.accelerator = kShortcutAccelerator;
  request.description = tray_texts(shell).open;
  request.reported = [&shell](const shell::ShortcutReport& report) {
    // Reports with `pressed` false are ignored, so that one keystroke does not toggle the panel
    // twice.
    if (report.pressed)
      toggle_panel(shell);
  };
  request.unavailable = [](const std::string& error) {
    // The error may carry a desktop service's own words.
    shell::report_line(std::string("shortcut ") + kShortcutAccelerator +
                       " unavailable: " + printable(error));
  };
  request.trigger_changed = [&shell](const std::string& trigger) {
    // An empty trigger leaves the last known one in the state.
    if (trigger.empty())
      return;
    app_state(shell).with([&](AppState& s) { s.shortcut_trigger = printable(trigger); });
  };
  shell.register_shortcut(std::move(request));
}

}  // namespace kestrane
