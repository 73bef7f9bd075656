// Packages as a compromised endpoint could sign them: whatever the bytes, reading the control
// file ends with an answer, and an answer names the three fields it read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "src/updater/deb_control.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = kestrane::updater::read_deb_control(std::span(data, size));
  if (read) {
    FUZZ_CHECK(!read->package.empty() && !read->version.empty() && !read->architecture.empty());
  }
  return 0;
}
