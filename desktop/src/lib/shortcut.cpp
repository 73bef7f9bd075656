#include "src/lib/shortcut.h"

#include <string>

#include "shell/diagnostics.h"
#include "src/lib/panel.h"

namespace kestrane {

void register_shortcut(shell::Shell& shell) {
  const auto registered =
      shell.register_shortcut(kShortcutAccelerator, [&shell](const shell::ShortcutReport& report) {
        if (report.pressed)
          toggle_panel(shell);
      });
  if (!registered) {
    shell::report_line(std::string("shortcut ") + kShortcutAccelerator +
                       " unavailable: " + registered.error());
  }
}

}  // namespace kestrane
