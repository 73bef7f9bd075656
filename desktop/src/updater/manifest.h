#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/updater/semver.h"

namespace kestrane::updater {

// Release versions are short ("0.2.0-beta.1"); a longer one is refused before it is parsed,
// shown in a menu or written to a log line.
inline constexpr std::size_t kMaxVersionLength = 64;

struct PackageEntry {
  std::string url;
  std::string signature;
};

// A release manifest as the update endpoint publishes it.
struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The per-platform form; when absent, `flat` holds the one package.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<PackageEntry> flat;
  nlohmann::json raw;
};

// Reads a manifest; fails with the error text when the JSON is not a valid one.
[[nodiscard]] std::expected<Manifest, std::string> read_manifest(const nlohmann::json& json);

// The package for the first platform key present, or the flat form's; the failure names the keys.
[[nodiscard]] std::expected<PackageEntry, std::string> select_package(
    const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace kestrane::updater
