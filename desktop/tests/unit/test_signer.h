/*
 * Plays the release signer for the updater tests. Each TestSigner draws a random key pair, gives
 * out the public half as the updater's configuration takes it, and signs packages with the secret
 * half. A signature therefore verifies only against the pubkey() of the same object, and a test
 * must take both from one signer.
 */
#pragma once

// Minisign keys and signatures made in memory with libsodium, in the files' own text formats.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The length macro counts the NUL: 3 bytes give 5, and the string ends up with 4 characters.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

class TestSigner {
 public:
  // These eight bytes go into both the key and the signature, which ties one to the other. A zero
  // byte in a literal would end the string_view early.
  explicit TestSigner(std::string_view key_id = "\x01\x02\x03\x04\x05\x06\x07\x08")
      : key_id_(key_id) {
    // A repeated call returns 1, which is no error, so several signers can be made in one process.
    if (sodium_init() < 0)
      std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
  }

  // The build setting: base64 of the public-key file's text.
  std::string pubkey() const {
    const std::string blob = "Ed" + key_id_ + std::string(public_key_.begin(), public_key_.end());
    return base64("untrusted comment: minisign public key\n" + base64(blob) + "\n");
  }

  // The manifest's value: base64 of the signature file's text.
  std::string sign(std::string_view package, std::string_view trusted_comment,
                   bool prehashed = true) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    // Prehashed signatures cover the 64-byte BLAKE2b hash, the others the package itself. The tag
    // chosen below ("ED" or "Ed") has to follow the same flag.
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(),
                         reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr,
                           reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                           secret_key_.data());
    }
    // The second signature covers the first one followed by the trusted comment, so a change to
    // either breaks it.
    std::string global_message(sig.begin(), sig.end());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());
    const std::string blob =
        std::string(prehashed ? "ED" : "Ed") + key_id_ + std::string(sig.begin(), sig.end());
    return base64("untrusted comment: signature from minisign secret key\n" + base64(blob) +
                  "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                  base64(std::string(global.begin(), global.end())) + "\n");
  }

 private:
  std::string key_id_;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace kestrane::testing
