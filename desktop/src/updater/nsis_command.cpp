/*
 * Builds the argument list and the command line for an NSIS installer, and splits a command line
 * back into program and arguments. command_line passes the program and each argument through
 * quote_argument and joins them with single spaces.
 */
#include "src/updater/nsis_command.h"

namespace kestrane::updater {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::expected<std::vector<std::string>, std::string> nsis_arguments(
    std::string_view install_mode, const std::vector<std::string>& extra_args) {
  std::vector<std::string> arguments;
  // Modes match exactly, including case; "basicUi" is valid but adds no switch of its own.
  if (install_mode == "passive")
    arguments.emplace_back("/P");
  else if (install_mode == "quiet")
    arguments.emplace_back("/S");
  else if (install_mode != "basicUi")
    return std::unexpected("unknown Windows installer mode `" + std::string(install_mode) + "`");
  arguments.emplace_back("/UPDATE");
  arguments.insert(arguments.end(), extra_args.begin(), extra_args.end());
  return arguments;
}

std::string quote_argument(std::string_view argument) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, and the quote itself is escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // And before the closing quote.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quote_argument(program);
  for (const auto& argument : arguments)
    line += " " + quote_argument(argument);
  return line;
}

std::string_view arguments_after_program(std::string_view command_line) {
  std::size_t at = 0;
  // The program's name ends at its closing quote, or at the first blank; it holds no escapes.
  if (!command_line.empty() && command_line.front() == '"') {
    const auto close = command_line.find('"', 1);
    // Without a closing quote the whole text counts as the program, leaving no arguments.
    // Otherwise "a b.exe" /S, with the name quoted, yields /S.
    at = close == std::string_view::npos ? command_line.size() : close + 1;
  } else {
    while (at < command_line.size() && !is_blank(command_line[at]))
      ++at;
  }
  while (at < command_line.size() && is_blank(command_line[at]))
    ++at;
  return command_line.substr(at);
}

}  // namespace kestrane::updater
