#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrane {

// What a start with these arguments does. The program has no options beyond asking for its
// usage or its version; every other argument is ignored and the program runs.
enum class LaunchChoice { run, print_usage, print_version };

// The choice for the arguments after the program's name: the first "--help", "-h" or
// "--version" decides; "--" ends the arguments that are looked at.
LaunchChoice choose_launch(std::span<const std::string_view> arguments);

// The text `--help` prints.
std::string usage_text();

// The text `--version` prints, e.g. "kestrane-desktop 0.1.2".
std::string version_text(std::string_view version);

}  // namespace kestrane
