/*
 * Makes the random names under which packages are written and recognises them again when a folder
 * is cleaned. Both directions use the same prefix, byte count and platform suffix, so a name made
 * here also passes the check here.
 */
#include "src/updater/temporary_package.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace kestrane::updater {
namespace {

constexpr std::string_view kNamePrefix = "kestrane-update-";
constexpr std::size_t kRandomBytes = 12;

}  // namespace

std::string random_package_file_name() {
  std::array<unsigned char, kRandomBytes> random{};
  randombytes_buf(random.data(), random.size());
  // One char more than the 24 digits, for the terminating zero that sodium_bin2hex writes.
  std::array<char, 2 * kRandomBytes + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return std::string(kNamePrefix) + std::string(hex.data()) + std::string(package_file_suffix());
}

bool is_package_file_name(std::string_view name) {
  const std::string_view suffix = package_file_suffix();
  // The exact length, 16 + 24 + 4 = 44 characters with ".deb", is checked first, so the substr
  // below stays in range.
  if (name.size() != kNamePrefix.size() + 2 * kRandomBytes + suffix.size() ||
      !name.starts_with(kNamePrefix) || !name.ends_with(suffix))
    return false;
  const auto hex = name.substr(kNamePrefix.size(), 2 * kRandomBytes);
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace kestrane::updater
