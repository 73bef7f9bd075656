/*
 * Turns the arguments after the program's name into a launch choice and supplies the two texts
 * that can be shown instead of running. Nothing here prints or exits; the caller acts on the
 * result.
 */
#include "src/lib/command_line.h"

namespace kestrane {

LaunchChoice choose_launch(std::span<const std::string_view> arguments) {
  for (const std::string_view argument : arguments) {
    // Tested ahead of the options, so that `-- --help` stops the loop here and the program runs.
    if (argument == "--") {
      break;
    }
    if (argument == "--help" || argument == "-h") {
      return LaunchChoice::print_usage;
    }
    if (argument == "--version") {
      return LaunchChoice::print_version;
    }
  }
  return LaunchChoice::run;
}

std::string usage_text() {
  return "Usage: kestrane-desktop [-h | --help | --version]\n"
         "Kestrane in the menu bar and the system tray: the Kestrane dashboard of a Home\n"
         "Assistant server in a panel beside the tray icon (left click or Ctrl+Alt+H).\n"
         "\n"
         "  -h, --help  show this text and exit\n"
         "  --version   show the version and exit\n"
         "\n"
         "Other arguments are ignored. A second start shows the running instance's panel.\n";
}

std::string version_text(std::string_view version) {
  return "kestrane-desktop " + std::string(version) + "\n";
}

}  // namespace kestrane
