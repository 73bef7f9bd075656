#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace kestrane::shell::gtk {

// What one pass over a process's idle library mappings (shell/support/idle_library_mappings.h)
// let go: how many mappings, and how much of them was resident before.
struct DroppedPages {
  std::size_t mappings = 0;
  std::size_t resident_kib = 0;
};

// Drops this process's resident pages of idle libraries (madvise MADV_DONTNEED). The pages stay
// in the page cache; code that runs again or data read again faults them back in. The mappings
// are read from /proc/self/smaps just before; the rule takes only libraries that stay loaded,
// so no other file takes their place in between.
[[nodiscard]] std::expected<DroppedPages, std::string> drop_own_idle_library_pages();

}  // namespace kestrane::shell::gtk
