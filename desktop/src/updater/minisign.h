#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/outcome.h"

namespace kestrane::updater {

// What one package signature is checked against.
struct SignatureCheck {
  std::string_view pubkey;     // base64 of the text of a minisign public-key file
  std::string_view signature;  // base64 of the text of a minisign signature file
  std::span<const std::uint8_t> package;
  std::string_view announced_version;  // the version the endpoint announced
  bool require_signed_version = false;
};

// Verifies a minisign signature ("Ed", or "ED" over the BLAKE2b-512 hash), its key id, the global
// signature over the trusted comment, and the version the trusted comment names. Fails with the
// error text unless the package is genuine.
[[nodiscard]] shell::Outcome verify_package(const SignatureCheck& check);

// The "version:" part of a trusted comment's tab-separated parts, if any.
std::optional<std::string_view> signed_version(std::string_view trusted_comment);

// Standard base64 (with padding) to bytes; nothing when the text is not valid base64.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kestrane::updater
