// Debian's minisign tool against the verifier: a program of the build machine, so Linux only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "src/updater/minisign.h"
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

// Reads in binary mode, since the result is encoded and compared byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Flips one bit of the decoded bytes of a base64 line at the offset.
std::function<std::string(std::string)> flip_decoded(std::size_t offset) {
  return [offset](std::string line) {
    // The line must be valid base64 and the offset must lie inside the decoded bytes, as neither
    // is checked here. XOR with 1 changes the byte whatever it held, and encoding again keeps the
    // line well formed, so a rejection comes from the changed content and not from a decoding
    // error.
    std::string blob = *decode_base64(line);
    blob[offset] = static_cast<char>(blob[offset] ^ 0x01);
    return testing::base64(blob);
  };
}

// Keys and signatures made by Debian's minisign.
class MinisignToolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::ofstream(dir.path() / "package.deb", std::ios::binary) << kPackage;
    // -W makes a key without a password, so the tool has nothing to prompt for; run() also gives
    // it an empty standard input.
    run("minisign -G -W -p " + path("key.pub") + " -s " + path("key.sec"));
    const std::string legacy = GetParam() ? " -l" : "";
    // The shell's printf turns each \t into a real tab, so the trusted comment holds tab-separated
    // fields. With -l the tool signs the package itself, without it a hash of the package.
    run("minisign -S" + legacy + " -s " + path("key.sec") + " -m " + path("package.deb") + " -x " +
        path("package.sig") +
        " -t \"$(printf 'timestamp:1700000000\\tfile:package.deb"
        "\\tversion:0.1.3')\"");
    // verify() takes the key and the signature as base64 of the whole file, whose lines hold
    // base64 of their own: two layers.
    pubkey = testing::base64(read_file(dir.path() / "key.pub"));
    signature = testing::base64(read_file(dir.path() / "package.sig"));
  }

  std::string path(const char* name) const { return (dir.path() / name).string(); }
  static void run(const std::string& command) {
    // A fatal assertion here leaves only run(), so SetUp goes on to its next line; GoogleTest then
    // skips the test body.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
  }

  testing::TempDir dir;
  std::string pubkey, signature;
};

TEST_P(MinisignToolTest, ItsSignaturesVerify) {
  EXPECT_EQ(verify(pubkey, signature), std::nullopt);
  const std::string algorithm = decode_base64(with_line(signature, 1, [](std::string line) {
                                  return *decode_base64(line);
                                })).value();
  EXPECT_NE(algorithm.find(GetParam() ? "\nEd" : "\nED"), std::string::npos);
}

TEST_P(MinisignToolTest, EveryTamperingIsRejected) {
  const std::string other_key = testing::TestSigner().pubkey();
  std::string changed_package(kPackage);
  changed_package[10] = 'X';
  // A decoded signature line holds 2 algorithm bytes, 8 of key id and 64 of signature, so offset 2
  // hits the key id and 40 the signature. The trusted comment ends in 0.1.3 and becomes 0.1.4,
  // which only the global signature covers.
  const struct {
    const char* what;
    std::string pubkey, signature, package;
  } cases[] = {
      {"one byte of the package", pubkey, signature, changed_package},
      {"a byte more", pubkey, signature, std::string(kPackage) + "\n"},
      {"the trusted comment", pubkey,
       with_line(signature, 2, [](std::string l) { return l.replace(l.size() - 1, 1, "4"); }),
       std::string(kPackage)},
      {"the package signature", pubkey, with_line(signature, 1, flip_decoded(40)),
       std::string(kPackage)},
      {"the global signature", pubkey, with_line(signature, 3, flip_decoded(5)),
       std::string(kPackage)},
      {"the signature's key id", pubkey, with_line(signature, 1, flip_decoded(2)),
       std::string(kPackage)},
      {"another key", other_key, signature, std::string(kPackage)},
      {"broken base64", pubkey, signature.substr(1), std::string(kPackage)},
      {"broken inner base64", pubkey,
       with_line(signature, 1, [](std::string l) { return l + "!"; }), std::string(kPackage)},
      {"a missing line", pubkey, with_line(signature, 3, [](std::string) { return ""; }),
       std::string(kPackage)},
  };
  for (const auto& c : cases) {
    EXPECT_NE(verify(c.pubkey, c.signature, c.package), std::nullopt) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, MinisignToolTest, ::testing::Bool());

TEST(MinisignTest, OurTestSignaturesAreMinisignsToo) {
  testing::TempDir dir;
  const testing::TestSigner signer;
  std::ofstream(dir.path() / "p", std::ios::binary) << kPackage;
  // The tool looks for the signature beside the package under the added suffix .minisig, so this
  // name matters.
  std::ofstream(dir.path() / "p.minisig") << *decode_base64(signer.sign(kPackage, "c"));
  std::ofstream(dir.path() / "k.pub") << *decode_base64(signer.pubkey());
  const std::string command = "minisign -V -q -p " + (dir.path() / "k.pub").string() + " -m " +
                              (dir.path() / "p").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace kestrane
