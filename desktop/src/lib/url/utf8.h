#pragma once

#include <string>
#include <string_view>

namespace kestrane::url::detail {

// Decodes bytes as UTF-8 the way browsers do (without BOM sniffing): every ill-formed sequence
// becomes U+FFFD, so the result is always well-formed UTF-8.
std::string utf8_decode_lossy(std::string_view bytes);

}  // namespace kestrane::url::detail
