#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/outcome.h"
#include "src/updater/http.h"
#include "src/updater/update_config.h"

namespace kestrane::updater {

using Package = std::vector<std::uint8_t>;

// A manifest is a few hundred bytes; a package a few MiB. Anything far beyond is no release of
// ours and is not read to its end.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

// A newer release the endpoint announced, with what downloading and installing it need.
struct UpdateDescriptor {
  std::string version;  // canonical, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  nlohmann::json manifest;
  UpdaterConfig config;
  Target target;
  std::string current_version;
};

struct UpdateError {
  std::string text;
};

// The newer release, or nothing when the running version is current.
using CheckResult = std::expected<std::optional<UpdateDescriptor>, UpdateError>;
using DownloadResult = std::expected<Package, UpdateError>;

using HttpFactory = std::function<std::unique_ptr<HttpClient>(const UpdaterConfig&)>;

// Reads the release manifest, downloads and verifies the package. One per check.
class UpdateClient {
 public:
  // The client, or the error that keeps it from starting with this configuration.
  [[nodiscard]] static std::expected<UpdateClient, UpdateError> set_up(UpdaterConfig config,
                                                                       Target target,
                                                                       std::string current_version,
                                                                       const HttpFactory& http);

  [[nodiscard]] CheckResult check();
  [[nodiscard]] DownloadResult download(const UpdateDescriptor& update);

 private:
  UpdateClient(UpdaterConfig config, Target target, std::string current_version,
               std::unique_ptr<HttpClient> http);

  std::string user_agent() const;

  UpdaterConfig config_;
  Target target_;
  std::string current_version_;
  std::unique_ptr<HttpClient> http_;
};

// Verifies the package against the descriptor's signature, key and announced version, and that
// its own metadata names this application, that version and this machine.
[[nodiscard]] shell::Outcome verify_update(const UpdateDescriptor& update,
                                           std::span<const std::uint8_t> package);

}  // namespace kestrane::updater
