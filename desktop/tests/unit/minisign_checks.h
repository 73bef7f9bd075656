#pragma once

// What the verifier's tests share: a package, its verification as a failure text, and a
// signature file with one line changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "src/updater/minisign.h"
#include "tests/unit/outcome_text.h"
#include "tests/unit/test_signer.h"

namespace kestrane::testing {

inline constexpr std::string_view kPackage = "!<arch>\ndebian-binary   a package's bytes\n";

inline std::span<const std::uint8_t> package_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::optional<std::string> verify(const std::string& pubkey, const std::string& signature,
                                         std::string_view package = kPackage,
                                         std::string_view version = "0.1.3", bool require = false) {
  return failure_of(
      updater::verify_package({pubkey, signature, package_bytes(package), version, require}));
}

// Replaces line `index` of the signature file (0-based) with what `change` makes of it.
inline std::string with_line(const std::string& signature, std::size_t index,
                             const std::function<std::string(std::string)>& change) {
  std::istringstream in(*updater::decode_base64(signature));
  std::string line, text;
  for (std::size_t i = 0; std::getline(in, line); ++i)
    text += (i == index ? change(line) : line) + "\n";
  return base64(text);
}

}  // namespace kestrane::testing
