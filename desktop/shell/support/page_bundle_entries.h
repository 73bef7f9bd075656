#pragma once

#include <cstddef>
#include <span>

namespace kestrane::shell {

// One file of the page folder as the build packed it: Brotli-compressed bytes.
struct PackedPage {
  const char* key;           // "/setup.html"
  const char* content_type;  // "text/html"
  const unsigned char* data;
  std::size_t size;
};

// The generated table of every page file.
std::span<const PackedPage> packed_pages();

}  // namespace kestrane::shell
