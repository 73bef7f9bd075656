// Runs the web-platform-tests URL data against the parser: every absolute http(s) case of
// urltestdata.json and every case of toascii.json.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "src/lib/url/url.h"

namespace kestrane::url {
namespace {

std::optional<nlohmann::json> load_wpt_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KESTRANE_WPT_DIR) / name;
  std::ifstream stream(path);
  if (!stream) {
    return std::nullopt;
  }
  return nlohmann::json::parse(stream);
}

// The case applies when the input, cleaned the way the parser cleans it, starts with an http or
// https scheme.
bool has_http_scheme(const std::string& input) {
  std::string cleaned;
  bool leading = true;
  for (const char c : input) {
    if (leading && c >= '\0' && c <= ' ') {
      continue;
    }
    leading = false;
    if (c != '\t' && c != '\n' && c != '\r') {
      cleaned += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return cleaned.starts_with("http:") || cleaned.starts_with("https:");
}

// Hosts with a label beginning with "xn--" that is not valid Punycode, or that decodes to a label
// UTS #46 refuses. This copy of the data still expects them back unchanged, from the time the
// ASCII fast path covered every ASCII host; the URL standard now sends such labels through UTS #46
// and the host fails, as these cases check.
bool is_refused_ace_host(std::string_view host) {
  static constexpr std::string_view kHosts[] = {
      "a.b.c.xn--pokxncvks", "10.0.0.xn--pokxncvks", "xn--",      "xn--a",        "xn--a.xn--zca",
      "xn--ls8h=",           "xn--1ug.example",      "xn--a-yoc", "xn--zn7c.com", "xn--0.com",
  };
  return std::find(std::begin(kHosts), std::end(kHosts), host) != std::end(kHosts);
}

// IDNA table changes after Unicode 15.0 that the data already expects. ICU carries its own Unicode
// tables (Debian 12's ICU 72 has Unicode 15.0), so a case using one of these code points can only
// pass with an ICU whose Unicode version has the change.
struct LaterIdnaChange {
  std::string_view code_point;  // UTF-8
  int unicode_major;
  int unicode_minor;
};
constexpr LaterIdnaChange kLaterIdnaChanges[] = {
    {"\u180E", 16, 0},      // disallowed, now ignored
    {"\u206B", 16, 0},      // disallowed, now ignored
    {"\u04C0", 16, 0},      // disallowed, now mapped to U+04CF
    {"\u2183", 16, 0},      // disallowed, now mapped to U+2184
    {"\u1E9E", 16, 0},      // mapped to "ss", now mapped to U+00DF
    {"\U0002F868", 15, 1},  // disallowed, now mapped to U+36FC
};

struct UnicodeVersion {
  int major;
  int minor;
};

UnicodeVersion icu_unicode_version() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  return {version[0], version[1]};
}

bool needs_newer_unicode_than_icu(const std::string& input) {
  const UnicodeVersion icu = icu_unicode_version();
  for (const LaterIdnaChange& change : kLaterIdnaChanges) {
    const bool icu_predates =
        icu.major < change.unicode_major ||
        (icu.major == change.unicode_major && icu.minor < change.unicode_minor);
    if (icu_predates && input.find(change.code_point) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string describe(const std::optional<Url>& url) {
  if (!url) {
    return "failure";
  }
  return "origin " + url->origin() + ", host " + url->host.value_or("(none)") + ", port " +
         (url->port ? std::to_string(*url->port) : "(none)") + ", username " + url->username +
         ", password " + url->password;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line + "\n";
  }
  return out;
}

TEST(UrlConformanceTest, AbsoluteHttpCasesOfUrlTestData) {
  const std::optional<nlohmann::json> cases = load_wpt_file("urltestdata.json");
  if (!cases) {
    FAIL() << "the conformance data is missing: no urltestdata.json in " << KESTRANE_WPT_DIR;
  }
  std::vector<std::string> failures;
  std::size_t checked = 0;
  for (const nlohmann::json& entry : *cases) {
    if (!entry.is_object() || !entry.at("base").is_null()) {
      continue;
    }
    const std::string input = entry.at("input").get<std::string>();
    if (!has_http_scheme(input)) {
      continue;
    }
    ++checked;
    const std::optional<Url> url = parse(input);
    if (entry.value("failure", false) ||
        (entry.contains("hostname") &&
         is_refused_ace_host(entry.at("hostname").get<std::string>()))) {
      if (url) {
        failures.push_back("\"" + input + "\": expected failure, got " + describe(url));
      }
      continue;
    }
    // Some cases leave out the origin; for http(s) it is the protocol followed by "//" and host.
    const std::string expected_origin =
        entry.contains("origin")
            ? entry.at("origin").get<std::string>()
            : entry.at("protocol").get<std::string>() + "//" + entry.at("host").get<std::string>();
    const std::string expected_host = entry.at("hostname").get<std::string>();
    const std::string expected_port = entry.at("port").get<std::string>();
    const std::string expected_username = entry.at("username").get<std::string>();
    const std::string expected_password = entry.at("password").get<std::string>();
    const bool matches = url && url->origin() == expected_origin && url->host == expected_host &&
                         (url->port ? std::to_string(*url->port) : "") == expected_port &&
                         url->username == expected_username && url->password == expected_password;
    if (!matches) {
      failures.push_back("\"" + input + "\": expected origin " + expected_origin + ", host " +
                         expected_host + ", port " + expected_port + ", username " +
                         expected_username + ", password " + expected_password + "; got " +
                         describe(url));
    }
  }
  EXPECT_GT(checked, 0u) << "no http(s) case found; has the data format changed?";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failing cases:\n" << join(failures);
}

TEST(UrlConformanceTest, HostsOfToAsciiData) {
  const std::optional<nlohmann::json> cases = load_wpt_file("toascii.json");
  if (!cases) {
    FAIL() << "the conformance data is missing: no toascii.json in " << KESTRANE_WPT_DIR;
  }
  std::vector<std::string> failures;
  std::vector<std::string> beyond_icu;
  for (const nlohmann::json& entry : *cases) {
    if (!entry.is_object()) {
      continue;  // the strings are comments
    }
    const std::string input = entry.at("input").get<std::string>();
    if (needs_newer_unicode_than_icu(input)) {
      beyond_icu.push_back("\"" + input + "\"");
      continue;
    }
    const std::optional<Url> url = parse("https://" + input + "/x");
    const nlohmann::json& output = entry.at("output");
    if (output.is_null() || is_refused_ace_host(input)) {
      if (url) {
        failures.push_back("\"" + input + "\": expected failure, got host " +
                           url->host.value_or("(none)"));
      }
    } else if (!url || url->host != output.get<std::string>()) {
      failures.push_back("\"" + input + "\": expected " + output.get<std::string>() + ", got " +
                         (url ? url->host.value_or("(none)") : "failure"));
    }
  }
  if (!beyond_icu.empty()) {
    const UnicodeVersion icu = icu_unicode_version();
    std::cout << "Not checked, as ICU's Unicode " << icu.major << "." << icu.minor
              << " predates their IDNA mapping:\n"
              << join(beyond_icu);
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " failing cases:\n" << join(failures);
}

}  // namespace
}  // namespace kestrane::url
