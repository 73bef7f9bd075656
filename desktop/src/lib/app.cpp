#include "src/lib/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "shell/platform.h"
#include "src/lib/build_identity.h"
#include "src/lib/command_line.h"
#include "src/lib/commands.h"
#include "src/lib/managed_app_states.h"
#include "src/lib/panel.h"
#include "src/lib/setup.h"
#include "src/lib/updater_wiring.h"

namespace kestrane {

namespace {

// Writes text to standard output and ends the process: 0, or 1 when the text could not be
// written (a closed or full output is a failure, not a success).
[[noreturn]] void print_and_exit(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  std::exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace

void run_app(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (choose_launch(arguments)) {
    case LaunchChoice::print_usage:
      print_and_exit(usage_text());
    case LaunchChoice::print_version:
      print_and_exit(version_text(build_version()));
    case LaunchChoice::run:
      break;
  }

  // The platform is never destroyed: tasks still running on other threads may use the shell
  // until the process ends.
  const auto platform = shell::make_platform();

  shell::AppHooks hooks;
  hooks.second_launch = [](shell::Shell& shell) { show_panel(shell, true); };
  hooks.manage = [](shell::ManagedStates& states) {
    manage_app_states(states, make_updater_wiring());
  };
  hooks.setup = [](shell::Shell& shell) { run_setup(shell); };
  hooks.commands = [](shell::Shell& shell) { return make_commands(shell); };

  const int status = platform->run({build::kIdentifier}, std::move(hooks));
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace kestrane
