/*
 * Follows an update manifest from its JSON to the package chosen for a platform, and checks the
 * endpoint's address and settings as well. read_manifest validates the JSON, platform_keys lists
 * the names to look for, and select_package picks an entry by them. The rest covers the date
 * check, the filling in of endpoint variables and the rule on secure endpoints. Failures are
 * compared by their full text, so rewording a message means changing it here too.
 */
#include "src/updater/manifest.h"

#include <gtest/gtest.h>

#include "src/updater/rfc3339.h"
#include "src/updater/update_config.h"
#include "tests/unit/outcome_text.h"

namespace kestrane {
namespace {

using nlohmann::json;
using updater::read_manifest;

// One complete platform entry, to be placed inside a `platforms` object.
constexpr const char* kEntry = R"({"url": "https://u.example/k.deb", "signature": "c2ln"})";

// `name` stands in for `version`, so giving both counts as a duplicate. The top-level `url` and
// `signature` are required only without `platforms`, and an incomplete platform entry fails the
// whole manifest even beside a good top-level pair. The length limit is tested from both sides:
// `0.1.3-` has 6 characters, so 58 more make 64 and pass, while 59 make 65 and fail.
TEST(ManifestTest, ReadsValidAndRejectsInvalidManifests) {
  const struct {
    std::string text;
    const char* version_or_error;  // the canonical version, or the error's text
  } cases[] = {
      {R"({"version": "v0.1.3", "url": "https://u.example/k.deb", "signature": "s"})", "0.1.3"},
      {R"({"name": "0.1.3", "url": "https://u.example/k.deb", "signature": "s"})", "0.1.3"},
      {R"({"version": "0.1.3", "name": "0.1.3", "url": "https://u/k", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"url": "https://u.example/k.deb", "signature": "s"})", "missing field `version`"},
      {R"({"version": "0.1", "url": "https://u/k", "signature": "s"})",
       "invalid value for `version`: `0.1` is not a semantic version"},
      {R"({"version": 3, "url": "https://u/k", "signature": "s"})",
       "invalid type for `version`: expected a string"},
      {R"({"version": "0.1.3", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "0.1.3", "url": "https://u/k"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "0.1.3", "url": "/k.deb", "signature": "s"})",
       "invalid value for `url`: `/k.deb` is not an absolute URL"},
      {R"({"version": "0.1.3", "pub_date": "2025-03-01", "url": "https://u/k", "signature": "s"})",
       "invalid value for `pub_date`: premature end of input"},
      {R"({"version": "0.1.3", "pub_date": "2025-03-01T12:00:00Z", "notes": null,
           "url": "https://u/k", "signature": "s"})",
       "0.1.3"},
      {R"({"version": "0.1.3", "pub_date": null, "url": "https://u/k", "signature": "s"})",
       "0.1.3"},
      {std::string(R"({"version": "0.1.3", "platforms": {"linux-x86_64": )") + kEntry + "}}",
       "0.1.3"},
      {R"({"version": "0.1.3", "url": "https://u/k", "signature": "s",
           "platforms": {"linux-x86_64": {"url": "https://u/k"}}})",
       "the `signature` field was not set on the platform entry `linux-x86_64`"},
      {R"({"version": "0.1.3", "platforms": []})",
       "invalid type for `platforms`: expected an object"},
      {"[1]", "the updater response is not a JSON object"},
      // Versions end at 64 characters; the error does not repeat a longer one.
      {R"({"version": "0.1.3-)" + std::string(58, 'a') +
           R"(", "url": "https://u/k", "signature": "s"})",
       "0.1.3-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {R"({"version": "0.1.3-)" + std::string(59, 'a') +
           R"(", "url": "https://u/k", "signature": "s"})",
       "invalid value for `version`: longer than 64 characters"},
      {R"({"version": "0.1.3-)" + std::string(10'000'000, 'a') +
           R"(", "url": "https://u/k", "signature": "s"})",
       "invalid value for `version`: longer than 64 characters"},
  };
  for (const auto& c : cases) {
    // Every text is valid JSON, as json::parse would throw otherwise; the errors compared below
    // come from read_manifest.
    const auto read = read_manifest(json::parse(c.text));
    // One column serves both outcomes, because no error text equals a version: a manifest accepted
    // or refused by mistake fails the comparison in either branch.
    if (read) {
      EXPECT_EQ(read->version.text(), c.version_or_error) << c.text;
    } else {
      EXPECT_EQ(read.error(), c.version_or_error) << c.text;
    }
  }
}

// Among the accepted ones are a lower-case `t`, a fraction, a leap second and 29 February of a
// leap year; the same day in 2025 is out of range. A date without a time or an offset ends too
// early, which differs from a wrong character or from text after the end.
TEST(ManifestTest, Rfc3339DateTimes) {
  const struct {
    const char* text;
    // Empty when the text is a valid date and time.
    std::optional<std::string> error;
  } cases[] = {
      {"2025-03-01T12:00:00Z", std::nullopt},
      {"2025-03-01t12:00:00.123456+02:00", std::nullopt},
      {"2024-02-29T23:59:60-11:30", std::nullopt},
      {"2025-03-01", "premature end of input"},
      {"2025-03-01T12:00:00", "premature end of input"},
      {"2025-02-29T12:00:00Z", "input is out of range"},
      {"2025-13-01T12:00:00Z", "input is out of range"},
      {"2025-03-01T24:00:00Z", "input is out of range"},
      {"2025-03-01T12:00:00Zjunk", "trailing input"},
      {"2025/03/01T12:00:00Z", "input contains invalid characters"},
      {"2025-03-01T12:00:00.Z", "input contains invalid characters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::failure_of(updater::check_rfc3339(c.text)), c.error) << c.text;
}

TEST(ManifestTest, PlatformKeysOfThisBuild) {
  // The more specific key comes first, and select_package relies on that order. An unknown bundle
  // type adds no key of its own.
  EXPECT_EQ(updater::platform_keys({"linux", "x86_64", "deb"}),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(updater::platform_keys({"linux", "x86_64", "unknown"}),
            (std::vector<std::string>{"linux-x86_64"}));

  const auto keys = updater::platform_keys({"linux", "x86_64", "deb"});
  // value() throws if the manifest itself is refused, so an error seen by the checks below comes
  // from select_package.
  const auto pick = [&keys](const std::string& platforms) {
    const auto manifest =
        read_manifest(json::parse(R"({"version": "0.1.3", "platforms": )" + platforms + "}"))
            .value();
    return updater::select_package(manifest, keys);
  };
  const auto entry = [](const char* name) {
    return "{\"url\": \"https://u/" + std::string(name) + "\", \"signature\": \"s\"}";
  };
  // The plain entry is written first in the JSON, yet the deb entry wins, since the order of the
  // keys decides.
  EXPECT_EQ(
      pick("{\"linux-x86_64\": " + entry("plain") + ", \"linux-x86_64-deb\": " + entry("deb") + "}")
          ->url,
      "https://u/deb");
  // Without a deb entry the second key serves as the fallback.
  EXPECT_EQ(pick("{\"linux-x86_64\": " + entry("plain") + "}")->url, "https://u/plain");
  // A package of another bundle type is no substitute, and the error lists the keys that were
  // tried.
  EXPECT_EQ(pick("{\"linux-x86_64-rpm\": " + entry("rpm") + "}").error(),
            "the update manifest has no package for this platform (looked for "
            "`linux-x86_64-deb`, `linux-x86_64`)");
}

TEST(ManifestTest, EndpointVariablesPlainAndEncoded) {
  const updater::Target target{"linux", "x86_64", "deb"};
  // Variables are found with plain braces and with braces written as %7B and %7D. The version is
  // percent-encoded byte by byte: `+` becomes %2B, the control byte 1 becomes %01 and the two
  // bytes of `é` become %C3%A9, while digits, letters, dots and hyphens stay.
  EXPECT_EQ(updater::expand_endpoint("https://u/{{target}}/{{arch}}/{{bundle_type}}/"
                                     "%7B%7Bcurrent_version%7D%7D?v={{current_version}}",
                                     target, "0.1.2-rc.1+b\x01\xc3\xa9"),
            "https://u/linux/x86_64/deb/0.1.2-rc.1%2Bb%01%C3%A9?v=0.1.2-rc.1%2Bb%01%C3%A9");
  // An empty bundle type is written as `unknown`, so the path keeps its segment.
  EXPECT_EQ(updater::expand_endpoint("https://u/%7B%7Bbundle_type%7D%7D", {"linux", "x86_64", ""},
                                     "0.1.2"),
            "https://u/unknown");
  EXPECT_EQ(updater::expand_endpoint("https://u/desktop/latest.json", target, "0.1.2"),
            "https://u/desktop/latest.json");
}

TEST(ManifestTest, EndpointsMustBeSecure) {
  updater::UpdaterConfig config;
  // One plain http endpoint is enough to refuse the configuration, even after a secure one.
  config.endpoints = {"https://u/latest.json", "http://u/latest.json"};
  EXPECT_EQ(testing::failure_of(updater::check_config(config)),
            "The configured updater endpoint must use a secure protocol like `https`.");
  config.dangerous_insecure_transport = true;
  EXPECT_EQ(testing::failure_of(updater::check_config(config)), std::nullopt);
  // Resetting also clears the insecure flag, so the last check passes on the https endpoint alone.
  config = {};
  config.endpoints = {"https://u/latest.json"};
  EXPECT_EQ(testing::failure_of(updater::check_config(config)), std::nullopt);
}

}  // namespace
}  // namespace kestrane
