#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/support/page_bundle_entries.h"

namespace kestrane::shell {

struct Page {
  std::string bytes;  // the source file's exact bytes
  std::string content_type;
};

// The application's pages compiled into the program, looked up by key ("/setup.html").
class PageBundle {
 public:
  explicit PageBundle(std::span<const PackedPage> pages = packed_pages());

  // The decompressed page, or nothing for a key that is not in the bundle.
  std::optional<Page> find(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, const PackedPage*> pages_;
};

}  // namespace kestrane::shell
