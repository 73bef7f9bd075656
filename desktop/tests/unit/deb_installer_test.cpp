#include "src/updater/deb_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/updater/temporary_package.h"
#include "tests/unit/temp_dir.h"
#include "tests/unit/test_deb.h"
#include "tests/unit/test_signer.h"

namespace kestrane {
namespace {

using updater::installer_command;

const std::string kPackage = testing::make_deb("0.1.3");

class DebInstallerTest : public ::testing::Test {
 protected:
  DebInstallerTest() {
    update.version = "0.1.3";
    update.config.pubkey = signer.pubkey();
    update.signature = signer.sign(kPackage, "version:0.1.3");
    update.target = {"linux", "x86_64", "deb"};
  }

  testing::TestSigner signer;
  updater::UpdateDescriptor update;
  updater::Package package{kPackage.begin(), kPackage.end()};
  testing::TempDir dir;
};

TEST_F(DebInstallerTest, InstallerCommandsByKindAndUser) {
  using Command = std::vector<std::string>;
  EXPECT_EQ(installer_command("deb", "/tmp/k.deb", true),
            (Command{"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "-o",
                     "DPkg::Lock::Timeout=300", "install", "-y", "--", "/tmp/k.deb"}));
  const auto as_user = installer_command("deb", "/tmp/k.deb", false);
  ASSERT_TRUE(as_user);
  EXPECT_EQ(as_user->front(), "/usr/bin/pkexec");
  EXPECT_EQ(as_user->back(), "/tmp/k.deb");
  for (const char* kind : {"unknown", "", "rpm", "appimage", "nsis"})
    EXPECT_EQ(installer_command(kind, "/tmp/k.deb", true), std::nullopt) << kind;
}

TEST_F(DebInstallerTest, UnpackagedBuildCannotInstall) {
  update.target.installer_kind = "unknown";
  const auto error = updater::install_package(update, package);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("was not installed from a package"), std::string::npos) << *error;
}

TEST_F(DebInstallerTest, BytesAreVerifiedAgainBeforeAnythingIsWritten) {
  package.back() = '!';
  EXPECT_EQ(updater::install_package(update, package),
            "signature verification failed: the package signature does not match the package");
}

TEST_F(DebInstallerTest, TemporaryFileIsPrivateVerifiedAndRemoved) {
  std::string path;
  {
    updater::TemporaryPackage file(dir.path());
    ASSERT_EQ(file.write(package), std::nullopt);
    path = file.path();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(path.ends_with(".deb"));
    EXPECT_EQ(file.verify(update), std::nullopt);

    // What the installer would read is checked, not what was meant to be written.
    std::ofstream(path, std::ios::binary | std::ios::app) << "tail";
    EXPECT_NE(file.verify(update), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  updater::TemporaryPackage nowhere(dir.path() / "missing");
  const auto error = nowhere.write(package);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("cannot create ")) << *error;
}

}  // namespace
}  // namespace kestrane
