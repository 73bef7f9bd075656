// Update manifests as an endpoint might send them: reading one never fails other than with an
// error text, and a version read from it prints back to itself and orders equal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "src/updater/manifest.h"
#include "src/updater/update_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded())
    return 0;
  const auto read = kestrane::updater::read_manifest(json);
  const auto* manifest = read ? &*read : nullptr;
  if (!manifest)
    return 0;
  const auto again = kestrane::updater::parse_semver(manifest->version.text());
  if (!again || kestrane::updater::compare_versions(*again, manifest->version) != 0)
    std::abort();
  (void)kestrane::updater::select_package(
      *manifest, kestrane::updater::platform_keys({"linux", "x86_64", "deb"}));
  return 0;
}
