/*
 * Finds a newer release, downloads its package and verifies it. set_up() checks the configuration
 * before the HTTP client is made. check() goes through the endpoints in order until one gives a
 * readable manifest, compares its version with the running one and returns a descriptor.
 * download() takes that descriptor and returns the bytes only once verify_update() accepts them.
 * The descriptor carries its own copy of the configuration and target, so verify_update() needs no
 * client and can be repeated on the bytes written to disk.
 */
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

namespace {

// The results of set_up(), check() and download() all have UpdateError as their error type, so
// this one value converts to each of them.
std::unexpected<UpdateError> failed(std::string text) {
  return std::unexpected(UpdateError{std::move(text)});
}

}  // namespace

std::expected<UpdateClient, UpdateError> UpdateClient::set_up(UpdaterConfig config, Target target,
                                                              std::string current_version,
                                                              const HttpFactory& http) {
  if (const auto valid = check_config(config); !valid)
    return failed(valid.error());
  // Made in a statement of its own, because the return below moves config away and the factory
  // must still see it whole.
  auto client = http(config);
  return UpdateClient(std::move(config), std::move(target), std::move(current_version),
                      std::move(client));
}

std::string UpdateClient::user_agent() const {
  return "kestrane-updater/" + current_version_;
}

CheckResult UpdateClient::check() {
  if (config_.endpoints.empty())
    return failed(kNoEndpointsError);

  std::optional<Manifest> manifest;
  // The latest transport or manifest error, reported only if no endpoint gives a manifest. A
  // status outside 200 to 299 leaves it as it was; if nothing was remembered, kNoManifestError is
  // reported.
  std::optional<std::string> remembered;
  for (const auto& endpoint : config_.endpoints) {
    HttpRequest request{expand_endpoint(endpoint, target_, current_version_),
                        {{"Accept", "application/json"}, {"User-Agent", user_agent()}},
                        kMaxManifestBytes};
    auto result = http_->get(request);
    if (!result) {
      remembered = result.error().text;
      continue;
    }
    const auto& response = *result;
    if (response.status < 200 || response.status > 299)
      continue;
    // 204 is the endpoint's answer that there is no update: the check ends here and later
    // endpoints are not asked.
    if (response.status == 204)
      return std::nullopt;
    nlohmann::json json;
    try {
      json = nlohmann::json::parse(response.body);
    } catch (const nlohmann::json::parse_error& error) {
      // A body that is not JSON ends the whole check, while JSON that read_manifest() rejects only
      // moves on to the next endpoint.
      return failed(std::string("error decoding response body: ") + error.what());
    }
    auto read = read_manifest(json);
    if (!read) {
      remembered = read.error();
      continue;
    }
    manifest = std::move(*read);
    remembered.reset();
    break;
  }
  if (!manifest)
    return failed(remembered.value_or(kNoManifestError));

  const auto current = parse_semver(without_leading_v(current_version_));
  if (!current)
    return failed("the running version `" + current_version_ + "` is not a semantic version");
  const auto order = compare_versions(manifest->version, *current);
  // With downgrades allowed any different version counts, so a running 1.3.0 is offered 1.2.0;
  // otherwise only a higher version is offered.
  if (config_.allow_downgrades ? order == 0 : order != std::strong_ordering::greater)
    return std::nullopt;

  // Looked up only after the version comparison, so a manifest without a package for this platform
  // is no error while the running version is current.
  auto entry = select_package(*manifest, platform_keys(target_));
  if (!entry)
    return failed(entry.error());
  const auto& package = *entry;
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
  if (!result)
    return failed(result.error().text);
  auto& response = *result;
  if (response.status < 200 || response.status > 299) {
    // Gives "404 Not Found", or just "404" when the response carries no reason text.
    std::string status = std::to_string(response.status);
    if (!response.reason.empty())
      status += " " + response.reason;
    return failed("Download request failed with status: " + status);
  }
  // The body moves into the package: a large package is held in memory once.
  Package package = std::move(response.body);
  if (const auto verified = verify_update(update, package); !verified)
    return failed(verified.error());
  return package;
}

shell::Outcome verify_update(const UpdateDescriptor& update,
                             std::span<const std::uint8_t> package) {
  // The key and the signed-version rule come from the client's configuration, while the signature
  // and version come from the manifest: an endpoint cannot choose the key its package is checked
  // with.
  if (auto verified = verify_package({update.config.pubkey, update.signature, package,
                                      update.version, update.config.require_signed_version});
      !verified)
    return verified;
  // Only signed bytes are parsed; then they must be the announced release of this application,
  // whatever the signature's trusted comment says.
  return check_package_identity(update.target, update.version, package);
}

}  // namespace kestrane::updater
