/*
 * Writes diagnostic lines to standard error, building the whole line in memory first.
 */
#include "shell/diagnostics.h"

#include <cstdio>
#include <string>
#include <utility>

namespace kestrane::shell {
namespace {

constexpr std::string_view kEventPrefix = "[kestrane] ";

// The newline joins the text before the single fwrite, which holds the stream's lock throughout.
void write_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void report_event(std::string_view text) {
  std::string line(kEventPrefix);
  line += text;
  write_line(std::move(line));
}

void report_line(std::string_view text) {
  write_line(std::string(text));
}

}  // namespace kestrane::shell
