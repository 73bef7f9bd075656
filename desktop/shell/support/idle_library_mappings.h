#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrane::shell {

// A mapping of a process, [start, end), and how much of it is resident.
struct MappingRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::size_t resident_kib = 0;

  friend bool operator==(const MappingRange&, const MappingRange&) = default;
};

// Whether a library, by its file name, is one the app needs only while a process starts, or
// never: LLVM and z3 (Mesa's software GL compiles with them, and the pages paint without GL),
// Mesa's drivers (the web process makes its EGL display once, at start) and flite with its
// voices (WebKit links speech synthesis; the panel's pages do not speak). Each stays loaded for
// the life of the process, so its address range is never handed to another file.
bool is_idle_library(std::string_view file_name);

// The mappings, in the text of /proc/<pid>/smaps, whose resident pages can be dropped from the
// process and read back from their file unchanged when touched again: mappings of an idle
// library that are not writable and hold only clean file pages (nothing private-dirty, nothing
// anonymous or swapped: the loader's relocations are such pages, and dropping them would lose
// them), none locked, some resident. Anything else, or a mapping whose figures are missing, is
// kept.
std::vector<MappingRange> idle_library_mappings(std::string_view smaps);

}  // namespace kestrane::shell
