// The page bundle's lookup and decompression: any key against the compiled-in bundle, and any
// bytes as a packed entry. A lookup gives a page or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/support/local_requests.h"
#include "shell/support/page_bundle.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kestrane::shell::PageBundle bundle;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto page = bundle.find(text))
    FUZZ_CHECK(!page->content_type.empty());
  kestrane::shell::is_local_page(text);

  const kestrane::shell::PackedPage packed[] = {{"/fuzz", "text/plain", data, size}};
  const kestrane::shell::PageBundle one(packed);
  one.find("/fuzz");
  return 0;
}
