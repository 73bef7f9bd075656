/*
 * Turns the update endpoint's JSON into a checked Manifest and picks one package from it.
 * read_manifest validates the version first, then the notes and date, then either the per-platform
 * entries or the single top-level one, and stops at the first group that fails. A manifest it
 * returns has exactly one of `platforms` and `flat` set, and select_package depends on that.
 */
#include "src/updater/manifest.h"

#include "shell/outcome.h"
#include "src/lib/url/url.h"
#include "src/updater/rfc3339.h"

namespace kestrane::updater {
namespace {

using Json = nlohmann::json;

std::unexpected<std::string> failed(std::string why) {
  return std::unexpected(std::move(why));
}

// A member that is absent or null reads as not given.
const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An empty result has two meanings: `error` is untouched when the member is absent or null, and
// set when it has the wrong type. Callers therefore test `error` before they report a missing
// field. It is not cleared here, so several reads can share one string.
std::optional<std::string> string_member(const Json& object, const char* name, std::string& error) {
  const Json* value = member(object, name);
  if (!value)
    return std::nullopt;
  if (!value->is_string()) {
    error = "invalid type for `" + std::string(name) + "`: expected a string";
    return std::nullopt;
  }
  return value->get<std::string>();
}

shell::Outcome check_url(const std::string& text) {
  if (!url::parse(text))
    return failed("invalid value for `url`: `" + text + "` is not an absolute URL");
  return {};
}

std::expected<PackageEntry, std::string> read_entry(const Json& json, const std::string& key) {
  if (!json.is_object())
    return failed("the platform entry `" + key + "` is not an object");
  std::string error;
  const auto url = string_member(json, "url", error);
  const auto signature = string_member(json, "signature", error);
  if (!error.empty())
    return failed(error);
  if (!url)
    return failed("the `url` field was not set on the platform entry `" + key + "`");
  if (!signature)
    return failed("the `signature` field was not set on the platform entry `" + key + "`");
  if (auto valid = check_url(*url); !valid)
    return std::unexpected(valid.error());
  return PackageEntry{*url, *signature};
}

}  // namespace

std::expected<Manifest, std::string> read_manifest(const Json& json) {
  if (!json.is_object())
    return failed("the updater response is not a JSON object");
  // "name" serves as another spelling of "version", so giving both is ambiguous. contains() also
  // counts a null member, so a null "version" beside a "name" is refused too.
  if (json.contains("version") && json.contains("name"))
    return failed("duplicate field `version`");
  std::string error;
  const char* version_key = json.contains("name") ? "name" : "version";
  const auto version_text = string_member(json, version_key, error);
  if (!error.empty())
    return failed(error);
  if (!version_text)
    return failed("missing field `version`");
  // The limit is inclusive and counts bytes: 64 pass, 65 fail.
  if (version_text->size() > kMaxVersionLength) {
    return failed("invalid value for `version`: longer than " + std::to_string(kMaxVersionLength) +
                  " characters");
  }
  const auto version = parse_semver(without_leading_v(*version_text));
  if (!version)
    return failed("invalid value for `version`: `" + *version_text + "` is not a semantic version");

  Manifest manifest;
  manifest.version = *version;
  manifest.raw = json;
  manifest.notes = string_member(json, "notes", error);
  manifest.pub_date = string_member(json, "pub_date", error);
  if (!error.empty())
    return failed(error);
  // The date stays as the published text; parsing only decides whether it is acceptable.
  if (manifest.pub_date) {
    if (const auto date = check_rfc3339(*manifest.pub_date); !date)
      return failed("invalid value for `pub_date`: " + date.error());
  }

  // Once "platforms" is an object, a top-level url or signature is ignored. One bad entry fails
  // the whole manifest, even if it belongs to another platform.
  if (const Json* platforms = member(json, "platforms")) {
    if (!platforms->is_object())
      return failed("invalid type for `platforms`: expected an object");
    // Engages the map before the loop, so an empty object still counts as the per-platform form
    // and select_package reports a missing package instead of reading `flat`.
    manifest.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_entry(value, key);
      if (!entry)
        return std::unexpected(entry.error());
      manifest.platforms->emplace(key, std::move(*entry));
    }
    return manifest;
  }

  const auto url = string_member(json, "url", error);
  const auto signature = string_member(json, "signature", error);
  if (!error.empty())
    return failed(error);
  if (!url)
    return failed("the `url` field was not set on the updater response");
  if (!signature)
    return failed("the `signature` field was not set on the updater response");
  if (auto valid = check_url(*url); !valid)
    return std::unexpected(valid.error());
  manifest.flat = PackageEntry{*url, *signature};
  return manifest;
}

std::expected<PackageEntry, std::string> select_package(const Manifest& manifest,
                                                        const std::vector<std::string>& keys) {
  // Relies on read_manifest having set `flat` when there are no platforms; a default-constructed
  // Manifest must not be passed in.
  if (!manifest.platforms)
    return *manifest.flat;
  // The order of `keys` is the order of preference: the first one present wins, whatever the map's
  // own order.
  for (const auto& key : keys) {
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end())
      return it->second;
  }
  std::string tried;
  for (const auto& key : keys)
    tried += (tried.empty() ? "`" : ", `") + key + "`";
  return failed("the update manifest has no package for this platform (looked for " + tried + ")");
}

}  // namespace kestrane::updater
