#include "src/updater/update_client.h"

#include "src/updater/manifest.h"
#include "src/updater/minisign.h"
#include "src/updater/package_identity.h"

namespace kestrane::updater {

UpdateClient::UpdateClient(UpdaterConfig config, Target target, std::string current_version,
                           std::unique_ptr<HttpClient> http)
    : config_(std::move(config)),
      target_(std::move(target)),
      current_version_(std::move(current_version)),
      http_(std::move(http)) {}

std::variant<UpdateClient, UpdateError> UpdateClient::set_up(UpdaterConfig config, Target target,
                                                             std::string current_version,
                                                             const HttpFactory& http) {
  if (const auto error = config_error(config))
    return UpdateError{*error};
  auto client = http(config);
  return UpdateClient(std::move(config), std::move(target), std::move(current_version),
                      std::move(client));
}

std::string UpdateClient::user_agent() const {
  return "kestrane-updater/" + current_version_;
}

CheckResult UpdateClient::check() {
  if (config_.endpoints.empty())
    return UpdateError{kNoEndpointsError};

  std::optional<Manifest> manifest;
  std::optional<std::string> remembered;
  for (const auto& endpoint : config_.endpoints) {
    HttpRequest request{expand_endpoint(endpoint, target_, current_version_),
                        {{"Accept", "application/json"}, {"User-Agent", user_agent()}},
                        kMaxManifestBytes};
    auto result = http_->get(request);
    if (const auto* failure = std::get_if<TransportError>(&result)) {
      remembered = failure->text;
      continue;
    }
    const auto& response = std::get<HttpResponse>(result);
    if (response.status < 200 || response.status > 299)
      continue;
    if (response.status == 204)
      return NoUpdate{};
    nlohmann::json json;
    try {
      json = nlohmann::json::parse(response.body);
    } catch (const nlohmann::json::parse_error& error) {
      return UpdateError{std::string("error decoding response body: ") + error.what()};
    }
    auto read = read_manifest(json);
    if (auto* error = std::get_if<std::string>(&read)) {
      remembered = *error;
      continue;
    }
    manifest = std::get<Manifest>(std::move(read));
    remembered.reset();
    break;
  }
  if (!manifest)
    return UpdateError{remembered.value_or(kNoManifestError)};

  const auto current = parse_semver(without_leading_v(current_version_));
  if (!current)
    return UpdateError{"the running version `" + current_version_ + "` is not a semantic version"};
  const auto order = compare_versions(manifest->version, *current);
  if (config_.allow_downgrades ? order == 0 : order != std::strong_ordering::greater)
    return NoUpdate{};

  auto entry = select_package(*manifest, platform_keys(target_));
  if (auto* error = std::get_if<std::string>(&entry))
    return UpdateError{*error};
  const auto& package = std::get<PackageEntry>(entry);
  return UpdateDescriptor{manifest->version.text(),
                          manifest->notes,
                          manifest->pub_date,
                          package.url,
                          package.signature,
                          manifest->raw,
                          config_,
                          target_,
                          current_version_};
}

DownloadResult UpdateClient::download(const UpdateDescriptor& update) {
  HttpRequest request{update.url,
                      {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}},
                      kMaxPackageBytes};
  auto result = http_->get(request);
  if (auto* failure = std::get_if<TransportError>(&result))
    return UpdateError{failure->text};
  auto& response = std::get<HttpResponse>(result);
  if (response.status < 200 || response.status > 299) {
    std::string status = std::to_string(response.status);
    if (!response.reason.empty())
      status += " " + response.reason;
    return UpdateError{"Download request failed with status: " + status};
  }
  // The body moves into the package: a large package is held in memory once.
  Package package = std::move(response.body);
  if (const auto error = verify_update(update, package))
    return UpdateError{*error};
  return package;
}

std::optional<std::string> verify_update(const UpdateDescriptor& update,
                                         std::span<const std::uint8_t> package) {
  if (auto error = verify_package({update.config.pubkey, update.signature, package, update.version,
                                   update.config.require_signed_version}))
    return error;
  // Only signed bytes are parsed; then they must be the announced release of this application,
  // whatever the signature's trusted comment says.
  return package_identity_error(update.target, update.version, package);
}

}  // namespace kestrane::updater
