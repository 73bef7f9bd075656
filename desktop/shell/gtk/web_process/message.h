#pragma once

namespace kestrane::shell::gtk {

// The message each web process sends for every page it creates: its process id (a uint32).
inline constexpr char kWebProcessMessage[] = "kestrane.web-process";
// Asked of a page's web process: answered (with no parameters) once the process has nothing
// left to do, such as messages of the page's connections that waited while it was paused.
inline constexpr char kSettledQuery[] = "kestrane.settled";

// Asked of a page's web process just before the app pauses it: the page's WebSockets close, so
// that what its servers send meanwhile does not wait to be replayed when it runs again; the
// page's own reconnection then fetches the present. Answered once they are closed.
inline constexpr char kFreezeQuery[] = "kestrane.freeze";

// The message the app sends a page when its window hides: the page's process gives back what it
// no longer needs.
inline constexpr char kReleaseMemoryMessage[] = "kestrane.release-memory";

}  // namespace kestrane::shell::gtk
