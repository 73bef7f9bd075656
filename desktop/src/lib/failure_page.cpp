/*
 * Builds the failure page's address from a load failure, tells which addresses and failures
 * concern the stored server, and sets the pace of retries. Addresses are parsed and compared by
 * their parts, so a query or fragment makes no difference to a match. An address that does not
 * parse matches nothing.
 */
#include "src/lib/failure_page.h"

#include <array>

#include "shell/local_origin.h"
#include "src/lib/url/url.h"

namespace kestrane {
namespace {

using Kind = shell::LoadFailure::Kind;

constexpr std::string_view kDashboardPath = "/kestrane";
// Counted in bytes before encoding; since a byte can become three characters, the encoded code has
// at most 192.
constexpr std::size_t kMaxCodeLength = 64;

std::string_view reason_of(const shell::LoadFailure& failure) {
  switch (failure.kind) {
    case Kind::refused:
      return "refused";
    case Kind::no_host:
      return "no-host";
    case Kind::timed_out:
      return "timed-out";
    case Kind::tls:
      return "tls";
    // One word is enough, as `is_dashboard_failure` accepts an HTTP status only when it is a 404
    // for the dashboard.
    case Kind::http_status:
      return "missing";
    case Kind::other:
      break;
  }
  return "network";
}

// Keeps letters, digits and "-._~"; every other byte becomes "%XX".
std::string query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text.substr(0, kMaxCodeLength)) {
    // Where `char` is signed, bytes from 0x80 up are negative and would index `kHex` out of range;
    // converted first, 0xE9 gives "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// True when `rest` (path, query and fragment) has exactly the path `path`.
bool has_path(std::string_view rest, std::string_view path) {
  if (!rest.starts_with(path))
    return false;
  rest.remove_prefix(path.size());
  // The path must end here: "/kestrane?x=1" matches "/kestrane", but "/kestrane/a" and
  // "/kestrane2" do not.
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

std::string failure_page_url(const shell::LoadFailure& failure) {
  std::string url = local_page_url(kFailurePage) + "?reason=" + std::string(reason_of(failure));
  if (!failure.code.empty())
    url += "&code=" + query_value(failure.code);
  return url;
}

bool is_failure_page(std::string_view url) {
  const auto parsed = url::parse(url);
  return parsed && parsed->scheme == shell::kLocalScheme && parsed->host == shell::kLocalHost &&
         has_path(parsed->rest, "/" + std::string(kFailurePage));
}

bool on_server(std::string_view url, const ServerAddress& server) {
  const auto parsed = url::parse(url);
  // An opaque origin is written as "null", so it is ruled out before the texts are compared.
  return parsed && parsed->origin() != "null" && parsed->origin() == server.stored_form();
}

bool is_dashboard_failure(const shell::LoadFailure& failure, const ServerAddress& server) {
  if (!on_server(failure.url, server))
    return false;
  if (failure.kind != Kind::http_status)
    return true;
  // The parse result is used unchecked because `on_server` has already parsed the same address
  // with success.
  return failure.http_status == 404 && has_path(url::parse(failure.url)->rest, kDashboardPath);
}

std::chrono::seconds retry_delay(std::size_t retries) {
  static constexpr std::array<std::chrono::seconds, 3> kFirst = {
      std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15)};
  return retries < kFirst.size() ? kFirst[retries] : std::chrono::seconds(60);
}

}  // namespace kestrane
