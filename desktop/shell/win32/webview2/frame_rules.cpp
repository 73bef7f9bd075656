/*
 * Decides by scheme alone whether a frame may load an address. scheme_of cuts out and checks the
 * scheme, and frame_may_load compares it with a fixed list, so anything unlisted or without a
 * scheme is refused.
 */
#include "shell/win32/webview2/frame_rules.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kestrane::shell::win32::webview2 {
namespace {

// The scheme of an absolute address, lower-cased; empty when the address has none.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // A relative address such as "page.html" and one starting with a colon both count as having no
  // scheme.
  if (colon == std::string_view::npos || colon == 0)
    return {};
  std::string scheme(url.substr(0, colon));
  const bool valid =
      std::isalpha(static_cast<unsigned char>(scheme.front())) &&
      std::ranges::all_of(scheme, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!valid)
    return {};
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool frame_may_load(std::string_view url) {
  const std::string scheme = scheme_of(url);
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" ||
         scheme == "about";
}

}  // namespace kestrane::shell::win32::webview2
