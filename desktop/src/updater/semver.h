#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::updater {

// A semantic version: major.minor.patch, optional pre-release and build identifiers.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // The canonical text, "1.2.3-beta.1+exp.5".
  std::string text() const;
};

// Parses a strict semantic version (no leading "v", no leading zeros in numeric parts).
std::optional<SemVer> parse_semver(std::string_view text);

// Drops every leading "v" ("vv1.0" reads as "1.0").
std::string_view without_leading_v(std::string_view text);

// Release order: numbers, then pre-release precedence (a release ranks above its pre-releases),
// then build metadata in the same manner, a version without metadata ranking below one with it.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace kestrane::updater
