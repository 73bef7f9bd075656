// Setups as a compromised endpoint could sign them: whatever the bytes, reading the version
// block ends with an answer, within the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/updater/pe_version.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = kestrane::updater::read_version_strings(std::span(data, size));
  if (read) {
    for (const auto& [key, value] : *read)
      FUZZ_CHECK(key.size() + value.size() <= 3 * size);
  }
  return 0;
}
