/*
 * Checks how a downloaded package is written to a temporary file, verified and handed to the
 * installer. `write` creates the file and locks it, `verify` checks what is on disk, the installer
 * runs with the locked descriptor, and the destructor removes the file. The lock tells a running
 * installation from a leftover, so the clean-up at the next start passes over a locked package. No
 * test installs a package; the runs of `run_installer` only start a shell.
 */
#include "src/updater/deb_installer.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "shell/unique_fd.h"
#include "src/updater/temporary_package.h"
#include "tests/unit/outcome_text.h"
#include "tests/unit/signed_package_fixture.h"

namespace kestrane {
namespace {

using updater::installer_command;

class DebInstallerTest : public testing::SignedPackageFixture {};

TEST_F(DebInstallerTest, InstallerCommandsByKindAndUser) {
  using Command = std::vector<std::string>;
  // For root, apt-get is run directly. The noninteractive front end keeps it from stopping for
  // questions, the option makes it wait up to 300 seconds for the package lock, and `--` keeps the
  // path from being read as an option.
  EXPECT_EQ(installer_command("deb", "/tmp/k.deb", true),
            (Command{"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "-o",
                     "DPkg::Lock::Timeout=300", "install", "-y", "--", "/tmp/k.deb"}));
  // Without root the command goes through pkexec, which asks for authorization.
  const auto as_user = installer_command("deb", "/tmp/k.deb", false);
  ASSERT_TRUE(as_user);
  EXPECT_EQ(as_user->front(), "/usr/bin/pkexec");
  EXPECT_EQ(as_user->back(), "/tmp/k.deb");
  for (const char* kind : {"unknown", "", "rpm", "appimage", "nsis"})
    EXPECT_EQ(installer_command(kind, "/tmp/k.deb", true), std::nullopt) << kind;
}

TEST_F(DebInstallerTest, UnpackagedBuildCannotInstall) {
  // The package and its signature are left intact, so the kind alone causes the error.
  update.target.installer_kind = "unknown";
  const auto error = testing::failure_of(updater::install_package(update, package));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("was not installed from a package"), std::string::npos) << *error;
}

TEST_F(DebInstallerTest, BytesAreVerifiedAgainBeforeAnythingIsWritten) {
  package.back() = '!';
  // One changed byte is enough for the signature to stop matching.
  EXPECT_EQ(testing::failure_of(updater::install_package(update, package)),
            "signature verification failed: the package signature does not match the package");
}

TEST_F(DebInstallerTest, TemporaryFileIsPrivateVerifiedAndRemoved) {
  std::string path;
  {
    updater::TemporaryPackage file(dir.path());
    ASSERT_EQ(testing::failure_of(file.write(package)), std::nullopt);
    path = file.path();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file, so other ordinary users cannot change it between
    // the check and the installation.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(path.ends_with(".deb"));
    EXPECT_EQ(testing::failure_of(file.verify(update)), std::nullopt);

    // What the installer would read is checked, not what was meant to be written.
    std::ofstream(path, std::ios::binary | std::ios::app) << "tail";
    // The temporary stream above is destroyed at the end of its statement, which flushes the added
    // bytes, so `verify` meets the longer file.
    EXPECT_NE(testing::failure_of(file.verify(update)), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // Constructing with a missing folder is no error; `write` is what reports it.
  updater::TemporaryPackage nowhere(dir.path() / "missing");
  const auto error = testing::failure_of(nowhere.write(package));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("cannot create ")) << *error;
}

// What a killed installation leaves is removed at the next start; nothing else is.
TEST_F(DebInstallerTest, LeftoversOfKilledInstallationsAreRemovedNothingElse) {
  namespace fs = std::filesystem;
  const auto folder = dir.path();
  // A leftover's name needs 24 lower-case hexadecimal digits between prefix and suffix. The names
  // tried further down break this with upper case, too few digits, no suffix or another prefix.
  const std::string hex = "0123456789abcdef01234567";
  const auto own = [&](const std::string& h) { return folder / ("kestrane-update-" + h + ".deb"); };
  const auto make_file = [](const fs::path& path) { std::ofstream(path) << "left"; };

  make_file(own(hex));
  make_file(own("fedcba9876543210fedcba98"));
  // A link of our name must not take its target along.
  make_file(folder / "precious");
  fs::create_symlink(folder / "precious", own("aaaaaaaaaaaaaaaaaaaaaaaa"));
  fs::create_directory(own("bbbbbbbbbbbbbbbbbbbbbbbb"));
  // Opening a FIFO for reading normally blocks until a writer comes, so the clean-up must neither
  // remove this one nor hang on it.
  ASSERT_EQ(::mkfifo(own("cccccccccccccccccccccccc").c_str(), 0600), 0);
  for (const char* name : {"kestrane-update-0123456789ABCDEF01234567.deb",
                           "kestrane-update-0123.deb", "kestrane-update-0123456789abcdef01234567",
                           "other-0123456789abcdef01234567.deb", "settings.json"})
    make_file(folder / name);
  // Only root can give a file to another user, so that case, in which the file must be kept, is
  // left out for ordinary users.
  const bool root = ::geteuid() == 0;
  if (root) {
    make_file(own("dddddddddddddddddddddddd"));
    ASSERT_EQ(::chown(own("dddddddddddddddddddddddd").c_str(), 65534, 65534), 0);
  }
  // Another instance's installation in progress: its package is locked.
  updater::TemporaryPackage running(folder);
  ASSERT_EQ(testing::failure_of(running.write(package)), std::nullopt);

  updater::remove_leftover_packages(folder);

  EXPECT_FALSE(fs::exists(own(hex)));
  EXPECT_FALSE(fs::exists(own("fedcba9876543210fedcba98")));
  // The whole folder is compared, so a file wrongly removed and one wrongly kept both show up.
  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    kept.insert(entry.path().filename().string());
  std::set<std::string> expected = {"precious",
                                    "kestrane-update-aaaaaaaaaaaaaaaaaaaaaaaa.deb",
                                    "kestrane-update-bbbbbbbbbbbbbbbbbbbbbbbb.deb",
                                    "kestrane-update-cccccccccccccccccccccccc.deb",
                                    "kestrane-update-0123456789ABCDEF01234567.deb",
                                    "kestrane-update-0123.deb",
                                    "kestrane-update-0123456789abcdef01234567",
                                    "other-0123456789abcdef01234567.deb",
                                    "settings.json",
                                    fs::path(running.path()).filename().string()};
  if (root)
    expected.insert("kestrane-update-dddddddddddddddddddddddd.deb");
  EXPECT_EQ(kept, expected);
  // The running installation's package has not only kept its name but still passes verification.
  EXPECT_EQ(testing::failure_of(running.verify(update)), std::nullopt);
}

TEST_F(DebInstallerTest, PackageIsLockedFromItsFirstAppearanceAndTheInstallerHoldsTheLock) {
  updater::TemporaryPackage file(dir.path());
  ASSERT_EQ(testing::failure_of(file.write(package)), std::nullopt);
  // Another open of the file (a clean-up's) cannot take the lock.
  shell::UniqueFd other(::open(file.path().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other);
  // A flock belongs to one opening of a file, so a second `open` competes for it even within the
  // same process. `LOCK_NB` makes the attempt fail at once instead of waiting.
  EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  // The installer inherits the locked descriptor, so the lock outlives this process if the
  // installer does; nothing else of ours is inherited.
  const std::string fd = std::to_string(file.lock_fd());
  EXPECT_TRUE(updater::run_installer(
      {"/bin/sh", "-c",
       "test \"$(stat -L -c %d:%i /proc/$$/fd/" + fd + ")\" = \"$(stat -c %d:%i \"$0\")\"",
       file.path()},
      file.lock_fd()));
  // `other` was opened close-on-exec, so its number must not exist in the started shell.
  EXPECT_TRUE(updater::run_installer(
      {"/bin/sh", "-c", "test ! -e /proc/$$/fd/" + std::to_string(other.get())}, file.lock_fd()));
}

}  // namespace
}  // namespace kestrane
