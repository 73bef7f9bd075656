/*
 * Joins the error texts for commands that cannot run; names and reasons go in exactly as passed,
 * with no escaping.
 */
#include "shell/bridge.h"

namespace kestrane::shell {

std::string unknown_command_error(const std::string& command) {
  return "unknown command: " + command;
}

std::string argument_error(const std::string& command, const std::string& argument,
                           const std::string& reason) {
  return "invalid argument '" + argument + "' for command " + command + ": " + reason;
}

}  // namespace kestrane::shell
