#pragma once

namespace kestrane {

// The single start routine: answers --help and --version without touching the display or a
// running instance; otherwise assembles the window shell, runs the application and ends the
// process with its exit status. Does not return.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace kestrane
