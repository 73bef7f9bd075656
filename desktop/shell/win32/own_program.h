#pragma once

#include <string>

namespace kestrane::shell::win32 {

// The full path this program was started from ("" when the system does not tell).
std::wstring own_program_path();

// Starts the program at the path again with no arguments: the new version after an update.
// Called once the event loop has ended and the instance's mutex is released, so the new
// program becomes the running instance. Says so on stderr when it fails.
void start_again(const std::wstring& path);

}  // namespace kestrane::shell::win32
