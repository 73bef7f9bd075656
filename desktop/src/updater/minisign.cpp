/*
 * Decides whether a package carries a valid minisign signature from the configured key and was
 * signed for the announced version. verify_package decodes the key and the signature into
 * fixed-size structs, compares their key ids, then checks the signature over the package and the
 * global signature over the trusted comment. Only after that does it read a version out of the
 * comment, because until then the comment is unproven text. Both inputs are base64 twice over: the
 * outer layer gives a text file, whose individual lines hold base64 blobs.
 */
#include "src/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <expected>
#include <vector>

#include "src/updater/semver.h"

namespace kestrane::updater {
namespace {

// Both blobs start with a two-byte algorithm tag and the key id, so the key or signature begins at
// offset 10: 2 + 8 + 32 = 42 and 2 + 8 + 64 = 74.
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeyBlob = 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr std::size_t kSignatureBlob = 2 + kKeyIdSize + crypto_sign_BYTES;           // 74
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::array<std::uint8_t, kKeyIdSize> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

// The decoded signature file. `trusted_comment` is stored without its prefix, since the global
// signature covers only the text after it.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, kKeyIdSize> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

std::unexpected<std::string> verification_error(std::string_view detail) {
  return std::unexpected("signature verification failed: " + std::string(detail));
}

// The lines of a minisign file, without their line feeds (and a carriage return before them).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool known_algorithm(std::string_view blob) {
  return blob.starts_with("Ed") || blob.starts_with("ED");
}

// Reads N bytes without a bounds check, so `from` must hold at least that many; the callers
// compare the blob sizes first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  for (std::size_t i = 0; i < N; ++i)
    to[i] = static_cast<std::uint8_t>(from[i]);
}

std::expected<PublicKey, std::string> read_public_key(std::string_view pubkey) {
  const auto text = decode_base64(pubkey);
  if (!text)
    return verification_error("the configured public key is not valid base64");
  const auto lines = lines_of(*text);
  // The first line is the untrusted comment and is skipped; the key itself is on the second.
  const auto blob = lines.size() >= 2 ? decode_base64(lines[1]) : std::nullopt;
  if (!blob || blob->size() != kPublicKeyBlob || !known_algorithm(*blob))
    return verification_error("the configured public key is not a minisign public key");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*blob).substr(2, kKeyIdSize));
  copy_bytes(key.key, std::string_view(*blob).substr(2 + kKeyIdSize));
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view signature) {
  const auto text = decode_base64(signature);
  if (!text) {
    return std::unexpected("the signature `" + std::string(signature) +
                           "` is not valid base64; it must be the contents of the signature file "
                           "produced when the package was built");
  }
  const auto lines = lines_of(*text);
  // The four lines are the untrusted comment, the signature blob, the trusted comment and the
  // global signature. Lines after these are ignored.
  if (lines.size() < 4)
    return verification_error("the signature has fewer than four lines");
  const auto blob = decode_base64(lines[1]);
  if (!blob || blob->size() != kSignatureBlob || !known_algorithm(*blob))
    return verification_error("the signature line is not a minisign signature");
  if (!lines[2].starts_with(kTrustedPrefix))
    return verification_error("the trusted comment is missing");
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return verification_error("the global signature is malformed");
  Signature out;
  out.prehashed = blob->starts_with("ED");
  copy_bytes(out.key_id, std::string_view(*blob).substr(2, kKeyIdSize));
  copy_bytes(out.signature, std::string_view(*blob).substr(2 + kKeyIdSize));
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

bool signature_holds(const Signature& sig, const PublicKey& key,
                     std::span<const std::uint8_t> package) {
  // A prehashed signature covers the 64-byte BLAKE2b hash and the other kind covers the package
  // bytes themselves, so mixing up the two makes a genuine package fail.
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
    return crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(),
                                       key.key.data()) == 0;
  }
  return crypto_sign_verify_detached(sig.signature.data(), package.data(), package.size(),
                                     key.key.data()) == 0;
}

// The signed message is the 64 signature bytes followed directly by the comment. This ties the
// comment to this one signature, so a comment taken from another release does not verify here.
bool global_signature_holds(const Signature& sig, const PublicKey& key) {
  std::vector<std::uint8_t> message(sig.signature.begin(), sig.signature.end());
  message.insert(message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  return crypto_sign_verify_detached(sig.global_signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

// Compares by version precedence when both sides parse; if either does not, the texts left after
// without_leading_v must be identical.
bool same_version(std::string_view signed_for, std::string_view announced) {
  signed_for = without_leading_v(signed_for);
  announced = without_leading_v(announced);
  const auto a = parse_semver(signed_for), b = parse_semver(announced);
  if (a && b)
    return compare_versions(*a, *b) == 0;
  return signed_for == announced;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0)
    return std::nullopt;
  // Room for the largest possible result: 56 characters give 56 / 4 * 3 + 3 = 45 bytes, enough for
  // the 42 of a public key. The string is cut to the real length afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, the decoder may succeed after stopping at a foreign character, so
  // the end must also match the end of the text. No characters are skipped, so even a trailing
  // line feed makes the text invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The first matching part wins: "timestamp:1\tversion:1.2.0" gives "1.2.0". A bare "version:"
// gives an empty view, which still counts as a version being present. The result points into the
// argument.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
  for (;;) {
    const auto tab = trusted_comment.find('\t');
    const auto part = trusted_comment.substr(0, tab);
    if (part.starts_with("version:"))
      return part.substr(8);
    if (tab == std::string_view::npos)
      return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

shell::Outcome verify_package(const SignatureCheck& check) {
  // sodium_init returns 1 when the library is already initialized, so only a negative result is a
  // failure.
  if (sodium_init() < 0)
    return verification_error("the cryptography library cannot start");
  const auto key = read_public_key(check.pubkey);
  if (!key)
    return std::unexpected(key.error());
  const auto sig = read_signature(check.signature);
  if (!sig)
    return std::unexpected(sig.error());
  const auto& k = *key;
  const auto& s = *sig;
  if (k.key_id != s.key_id)
    return verification_error("the package was signed with another key (the key ids differ)");
  if (!signature_holds(s, k, check.package))
    return verification_error("the package signature does not match the package");
  if (!global_signature_holds(s, k))
    return verification_error("the trusted comment's signature does not match");

  // A version that is present must match even when `require_signed_version` is off; that flag only
  // decides whether a comment without one is refused.
  if (const auto version = signed_version(s.trusted_comment)) {
    if (!same_version(*version, check.announced_version)) {
      return std::unexpected(
          "The update was signed for version " + std::string(*version) +
          " but the update endpoint announced version " + std::string(check.announced_version) +
          ". The endpoint response may have been tampered with to force installing a different "
          "release.");
    }
  } else if (check.require_signed_version) {
    return std::unexpected(std::string(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`."));
  }
  return {};
}

}  // namespace kestrane::updater
