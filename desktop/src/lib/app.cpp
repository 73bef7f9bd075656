#include "src/lib/app.h"

#include <cstdio>
#include <cstdlib>

#include "build_config.h"
#include "shell/platform.h"
#include "src/lib/app_state.h"
#include "src/lib/commands.h"
#include "src/lib/compositing.h"
#include "src/lib/panel.h"
#include "src/lib/setup.h"
#include "src/updater/updater_wiring.h"

namespace kestrane {

void run_app() {
  // The platform is never destroyed: tasks still running on other threads may use the shell
  // until the process ends.
  const auto platform = shell::make_platform();

  shell::AppHooks hooks;
  hooks.second_launch = [](shell::Shell& shell) { show_panel(shell, true); };
  hooks.manage = [](shell::ManagedStates& states) {
    states.manage(AppState{});
    states.manage(Pending{});
    states.manage(Reconnect{});
    states.manage(CompositingWatch{});
    states.manage(make_updater_wiring());
  };
  hooks.setup = [](shell::Shell& shell) { run_setup(shell); };
  hooks.commands = [](shell::Shell& shell) { return make_commands(shell); };

  const int status = platform->run({build::kIdentifier}, std::move(hooks));
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace kestrane
