// Parsing of absolute URLs as browsers do it, as far as the app needs: the scheme of every URL and,
// for the special schemes, the authority up to the origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::url {

struct Url {
  std::string scheme;              // lower-case, without ':'
  std::string username, password;  // percent-encoded the way browsers serialise them
  // Serialised host: ASCII domain, dotted IPv4, bracketed IPv6 or opaque host. Empty for file URLs
  // without a host; absent for URLs without an authority ("mailto:a@b").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
  std::string rest;  // path, query and fragment exactly as they followed the authority

  bool is_special() const;
  // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" (an opaque origin) otherwise.
  std::string origin() const;
};

// Parses an absolute URL; relative references have no base to resolve against and fail.
[[nodiscard]] std::optional<Url> parse(std::string_view input);

// The host parser: returns the serialised host, or nullopt when the host is invalid. Hosts of
// non-special URLs are opaque and only percent-encoded.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_special);

// IDNA conversion of a (percent-decoded) domain to its ASCII form, with the URL rules for which
// IDNA errors make a domain invalid.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain,
                                                         bool be_strict = false);

std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kestrane::url
