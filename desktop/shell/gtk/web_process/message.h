#pragma once

namespace kestrane::shell::gtk {

// The message each web process sends for every page it creates: its process id (a uint32).
inline constexpr char kWebProcessMessage[] = "kestrane.web-process";

// The message the app sends a page when its window hides: the page's process gives back what it
// no longer needs.
inline constexpr char kReleaseMemoryMessage[] = "kestrane.release-memory";

}  // namespace kestrane::shell::gtk
