#pragma once

// A signed package and the update that announces it, for the tests of what happens to a
// downloaded package on disk.

#include <gtest/gtest.h>

#include <string>

#include "src/updater/update_client.h"
#include "tests/unit/temp_dir.h"
#include "tests/unit/test_deb.h"
#include "tests/unit/test_signer.h"

namespace kestrane::testing {

class SignedPackageFixture : public ::testing::Test {
 protected:
  static inline const std::string kPackage = make_deb("0.1.3");

  SignedPackageFixture() {
    update.version = "0.1.3";
    update.config.pubkey = signer.pubkey();
    update.signature = signer.sign(kPackage, "version:0.1.3");
    update.target = {"linux", "x86_64", "deb"};
  }

  TestSigner signer;
  updater::UpdateDescriptor update;
  updater::Package package{kPackage.begin(), kPackage.end()};
  TempDir dir;
};

}  // namespace kestrane::testing
