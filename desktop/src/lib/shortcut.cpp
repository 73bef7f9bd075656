#include "src/lib/shortcut.h"

#include <cstdio>

#include "src/lib/panel.h"

namespace kestrane {

void register_shortcut(shell::Shell& shell) {
  const auto error =
      shell.register_shortcut(kShortcutAccelerator, [&shell](const shell::ShortcutReport& report) {
        if (report.pressed)
          toggle_panel(shell);
      });
  if (error)
    std::fprintf(stderr, "shortcut %s unavailable: %s\n", kShortcutAccelerator, error->c_str());
}

}  // namespace kestrane
