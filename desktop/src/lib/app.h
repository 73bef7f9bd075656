#pragma once

namespace kestrane {

// The single start routine: assembles the window shell, runs the application and ends the
// process with its exit status. Does not return.
[[noreturn]] void run_app();

}  // namespace kestrane
