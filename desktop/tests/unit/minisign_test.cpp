/*
 * Signs a package with a throwaway key and checks what the verifier makes of it. TestSigner
 * supplies the public key and the signature, and verify returns the failure's text, or nothing
 * when the package is accepted. The tests cover the version named in the signed comment, a key id
 * that does not match, and a signature that cannot be decoded.
 */
#include "src/updater/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/unit/minisign_checks.h"
#include "tests/unit/outcome_text.h"
#include "tests/unit/temp_dir.h"
#include "tests/unit/test_signer.h"

namespace kestrane {
namespace {

using testing::kPackage;
using testing::verify;
using testing::with_line;
using updater::decode_base64;

// The version is a tab-separated field of the comment. With a space instead, `timestamp:1
// version:0.1.4` names no version, so it fails as unsigned and not as a mismatch. A leading `v` is
// ignored, but build metadata counts: 0.1.3 does not match 0.1.3+build.1. Without a signed version
// the package passes unless `require` is set.
TEST(MinisignTest, SignedVersionRule) {
  const testing::TestSigner signer;
  const std::string mismatch =
      "The update was signed for version 0.1.3 but the update endpoint announced version 0.1.4. "
      "The endpoint response may have been tampered with to force installing a different release.";
  const std::string unsigned_version =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  const struct {
    const char* comment;
    const char* announced;
    bool require;
    // Empty when the package should be accepted.
    std::optional<std::string> error;
  } cases[] = {
      {"timestamp:1\tversion:0.1.3\tfile:k.deb", "0.1.3", false, std::nullopt},
      {"timestamp:1\tversion:0.1.3\tfile:k.deb", "0.1.4", false, mismatch},
      {"version:v0.1.3", "0.1.3", true, std::nullopt},
      {"version:0.1.3+build.1", "0.1.3+build.1", false, std::nullopt},
      {"version:0.1.3", "0.1.3+build.1", false,
       "The update was signed for version 0.1.3 but the update endpoint announced version "
       "0.1.3+build.1. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"version:nightly", "nightly", false, std::nullopt},
      {"timestamp:1\tfile:k.deb", "0.1.3", false, std::nullopt},
      {"timestamp:1\tfile:k.deb", "0.1.3", true, unsigned_version},
      {"timestamp:1 version:0.1.4", "0.1.3", true, unsigned_version},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        verify(signer.pubkey(), signer.sign(kPackage, c.comment), kPackage, c.announced, c.require),
        c.error)
        << c.comment << " / " << c.announced;
  }
}

TEST(MinisignTest, KeyIdMustMatchEvenWhenTheSignatureHolds) {
  // The same key pair under another id: every signature is valid, only the ids differ.
  const testing::TestSigner signer("AAAAAAAA");
  const std::string signature = signer.sign(kPackage, "version:0.1.3");
  const std::string relabelled = with_line(signature, 1, [](std::string line) {
    std::string blob = *decode_base64(line);
    // Bytes 0 and 1 name the algorithm and the next 8 are the key id. The new id has the same
    // length, so the signature bytes behind it stay where they were.
    blob.replace(2, 8, "BBBBBBBB");
    return testing::base64(blob);
  });
  // The untouched signature passes, which shows that the new id alone causes the failure below.
  EXPECT_EQ(verify(signer.pubkey(), signature), std::nullopt);
  const auto error = verify(signer.pubkey(), relabelled);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("key ids differ"), std::string::npos) << *error;
}

TEST(MinisignTest, UndecodableSignatureQuotesItAndNamesTheSignatureFile) {
  // The `*` is not in the base64 alphabet, so decoding fails before any key or signature is
  // compared.
  const auto error = verify(testing::TestSigner().pubkey(), "not*base64");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("`not*base64`"), std::string::npos);
  EXPECT_NE(error->find("contents of the signature file produced when the package was built"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrane
