/*
 * Turns the build's target and version into what the updater asks for, namely the manifest keys to
 * look up and the endpoint address with its variables filled in, and turns down configurations
 * whose endpoints are not https. The functions keep no state.
 */
#include "src/updater/update_config.h"

#include <array>
#include <cstdio>

#include "src/lib/url/url.h"

namespace kestrane::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string encode_version(std::string_view version) {
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // A plain "+" in a query is commonly read as a space, so 1.2.0+5 becomes 1.2.0%2B5. Control
    // and non-ASCII bytes are escaped as well.
    if (byte < 0x20 || byte == 0x7f || byte >= 0x80 || c == '+') {
      std::array<char, 4> hex{};
      std::snprintf(hex.data(), hex.size(), "%%%02X", byte);
      out += hex.data();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> platform_keys(const Target& target) {
  const std::string base = target.os + "-" + target.arch;
  if (target.installer_kind.empty() || target.installer_kind == "unknown")
    return {base};
  // For linux, x86_64 and deb this gives "linux-x86_64-deb", then "linux-x86_64" as the fallback.
  return {base + "-" + target.installer_kind, base};
}

std::string expand_endpoint(std::string endpoint, const Target& target,
                            const std::string& current_version) {
  const std::array<std::pair<std::string_view, std::string>, 4> variables = {{
      {"current_version", encode_version(current_version)},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.installer_kind.empty() ? "unknown" : target.installer_kind},
  }};
  for (const auto& [name, value] : variables) {
    replace_all(endpoint, "{{" + std::string(name) + "}}", value);
    replace_all(endpoint, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return endpoint;
}

shell::Outcome check_config(const UpdaterConfig& config) {
  if (config.dangerous_insecure_transport)
    return {};
  // Endpoints are checked before their variables are expanded. An empty list passes here;
  // UpdateClient::check() reports it.
  for (const auto& endpoint : config.endpoints) {
    const auto parsed = url::parse(endpoint);
    if (!parsed || parsed->scheme != "https")
      return std::unexpected(std::string(kInsecureEndpointError));
  }
  return {};
}

}  // namespace kestrane::updater
