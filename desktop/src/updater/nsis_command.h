#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::updater {

// The Windows installer's command line, as pure functions.

// The environment variable that hands the running program's arguments to the installer, which
// gives them to the new version. Not on its command line, where the installer would read an
// argument such as /D=folder as its own.
inline constexpr std::string_view kProgramArgsVariable = "KESTRANE_UPDATE_PROGRAM_ARGS";

// The installer's arguments for an install mode: "passive" shows the progress and asks nothing,
// "quiet" shows nothing, "basicUi" shows the installer's pages. Always /UPDATE (the installer
// waits for this program to end and starts the new version), then the build's own extra
// arguments. An unknown mode is an error.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> nsis_arguments(
    std::string_view install_mode, const std::vector<std::string>& extra_args);

// One argument as Windows programs split their command line (CommandLineToArgvW and the C
// runtime): quoted when it holds a space, a tab or a quote or is empty, backslashes doubled where
// a quote follows them.
std::string quote_argument(std::string_view argument);

// The program and its arguments as one command line.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

// What follows the program's name in a process's command line, without the spaces between.
std::string_view arguments_after_program(std::string_view command_line);

}  // namespace kestrane::updater
