#include "src/lib/url/code_points.h"
#include "src/lib/url/ipv4.h"
#include "src/lib/url/ipv6.h"
#include "src/lib/url/percent_encoding.h"
#include "src/lib/url/url.h"

namespace kestrane::url {
namespace {

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (detail::is_forbidden_host_code_point(c)) {
      return std::nullopt;
    }
  }
  return detail::percent_encode(input, detail::EncodeSet::c0_control);
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') {
      return std::nullopt;
    }
    const std::optional<detail::Ipv6Address> address =
        detail::parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return std::nullopt;
    }
    return "[" + detail::serialize_ipv6(*address) + "]";
  }
  if (!is_special) {
    return parse_opaque_host(input);
  }
  // Callers reject an empty special host before getting here; this keeps the function total.
  if (input.empty()) {
    return std::nullopt;
  }
  // domain_to_ascii reads the decoded bytes as UTF-8, turning invalid sequences into U+FFFD.
  std::optional<std::string> ascii_domain = domain_to_ascii(detail::percent_decode(input));
  if (!ascii_domain) {
    return std::nullopt;
  }
  if (detail::ends_in_a_number(*ascii_domain)) {
    const std::optional<std::uint32_t> address = detail::parse_ipv4(*ascii_domain);
    if (!address) {
      return std::nullopt;
    }
    return detail::serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace kestrane::url
