#pragma once

namespace kestrane::shell::gtk {

// The message each web process sends for every page it creates: its process id (a uint32).
inline constexpr char kWebProcessMessage[] = "kestrane.web-process";

}  // namespace kestrane::shell::gtk
