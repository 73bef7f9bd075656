/*
 * Lets this process give back the physical memory of libraries it has mapped but is not using. The
 * kernel's text listing of the process's own mappings is read whole, the mapping rule picks ranges
 * from it, and each range is dropped in turn. The totals come from that same listing, so they tell
 * what was resident before the drop.
 */
#include "shell/gtk/idle_library_pages.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/support/idle_library_mappings.h"

namespace kestrane::shell::gtk {
namespace {

std::expected<std::string, std::string> read_smaps(const std::string& path) {
  std::ifstream file(path);
  if (!file)
    return std::unexpected("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string error_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

DroppedPages total(const std::vector<MappingRange>& ranges) {
  DroppedPages dropped{ranges.size(), 0};
  for (const auto& range : ranges)
    dropped.resident_kib += range.resident_kib;
  return dropped;
}

}  // namespace

std::expected<DroppedPages, std::string> drop_own_idle_library_pages() {
  const auto smaps = read_smaps("/proc/self/smaps");
  if (!smaps)
    return std::unexpected(smaps.error());
  const auto ranges = idle_library_mappings(*smaps);
  for (const auto& range : ranges) {
    // The first refused range ends the pass: ranges before it stay dropped, but the caller gets
    // only the error, without a count.
    if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) !=
        0)
      return std::unexpected(error_text("madvise"));
  }
  return total(ranges);
}

}  // namespace kestrane::shell::gtk
