#pragma once

#include <string_view>

namespace kestrane::shell {

// The program's standard-error lines. Each call writes one whole line and flushes it, so lines
// from different threads never interleave and a line is out before a crash or an exec.

// An event of the program: "[kestrane] " then the text.
void report_event(std::string_view text);

// A line that carries its own wording and no prefix (the shortcut's report, start failures).
void report_line(std::string_view text);

}  // namespace kestrane::shell
