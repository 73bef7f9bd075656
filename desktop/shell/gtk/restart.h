#pragma once

#include <string>

namespace kestrane::shell::gtk {

// The path this program was started from, read at start, before an update can replace the file
// there ("" when it cannot be read).
std::string own_program_path();

// Replaces this process with the program at the path: the new version after an update. Called
// once the event loop has ended and the application's bus name is released, so the new program
// becomes the single instance. Returns only when that fails, after saying so on stderr.
void restart_from(const std::string& path);

}  // namespace kestrane::shell::gtk
