// The URL parser and parse_server on any text: no crash, a serialised host or origin parses back
// to itself, and the origin a server address is reduced to reads back as the same address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/lib/server_address.h"
#include "src/lib/url/url.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = kestrane::url::parse(text)) {
    // A serialised host parses back to itself.
    if (url->host && !url->host->empty())
      FUZZ_CHECK(kestrane::url::parse_host(*url->host, url->is_special()) == url->host);
    if (url->origin() != "null") {
      const auto again = kestrane::url::parse(url->origin());
      FUZZ_CHECK(again && again->origin() == url->origin());
    }
  }
  if (const auto server = kestrane::parse_server(text)) {
    const std::string stored = server->stored_form();
    FUZZ_CHECK(stored.starts_with("http://") || stored.starts_with("https://"));
    FUZZ_CHECK(!stored.ends_with("/"));
    const auto again = kestrane::parse_server(stored);
    FUZZ_CHECK(again && again->stored_form() == stored);
  }
  return 0;
}
