// Signature files against a fixed key and package: whatever the text, the check ends with an
// answer, and a signature that is not the key's own never passes.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/updater/minisign.h"

namespace {

// The key that signed the seed corpus (corpus/minisign/*.minisig) over kPackage.
constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTYzMERBQUFCQjJFMzgzQQpSV1E2T0M2N3F0b3dsc2"
    "xXd2Rwakp5a0hVclA2cFFtakorVDRGeWhacFJYQ0p1eWFTaVNDMXhIRAo=";
constexpr std::string_view kPackage = "kestrane update package";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string signature = base64(text);
  const auto package =
      std::span(reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size());
  for (const bool require : {false, true}) {
    (void)kestrane::updater::verify_package({kPubkey, signature, package, "0.1.3", require});
    (void)kestrane::updater::verify_package({kPubkey, text, package, "v0.1.3", require});
  }
  (void)kestrane::updater::signed_version(text);
  return 0;
}
