#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/updater/update_client.h"

namespace kestrane::updater {

// The package on disk for the installer, removed again when the installation is over, where no
// other user can replace it before the installer runs. A later start's clean-up must tell a
// package in use from one that a killed installation left behind: on Linux the file is locked
// (flock), by this object and by an installer that inherits `lock_fd()`; on Windows a running
// installer's file cannot be deleted.
class TemporaryPackage {
 public:
  // In `folder`; by default $TMPDIR, or /tmp, on Linux; on Windows "updates" in the
  // application's folder of the user's local application data, which only this user may open.
  explicit TemporaryPackage(std::filesystem::path folder = default_folder());
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;
  ~TemporaryPackage();

  // Writes the package into a file readable by its owner only, under a random name (no file or
  // link of that name may exist); on Linux locked before it gets that name. The error text on
  // failure.
  [[nodiscard]] std::optional<std::string> write(const Package& package);
  // Checks what the file now holds, mapped rather than read, so no second copy is made.
  [[nodiscard]] std::optional<std::string> verify(const UpdateDescriptor& update) const;

  // In UTF-8 (on Windows, shell::path_from_utf8 makes the path of it).
  const std::string& path() const { return path_; }
  // The descriptor that holds the lock; -1 before write, and on Windows, which needs none.
  int lock_fd() const;

  static std::filesystem::path default_folder();

 private:
  // The platform's hold on the file while it exists.
  struct Hold;

  [[nodiscard]] std::optional<std::string> create_locked(const std::string& path);

  std::filesystem::path folder_;
  std::string path_;
  std::unique_ptr<Hold> hold_;
};

// The file name TemporaryPackage gives: "kestrane-update-", 24 random hex digits and the
// platform's package suffix (".deb"; ".exe" on Windows).
std::string random_package_file_name();
bool is_package_file_name(std::string_view name);
// The suffix of the platform's packages.
std::string_view package_file_suffix();

// Removes what killed installations left in `folder`: regular files (not links) of the package
// name pattern that this user owns and that no installation holds locked.
void remove_leftover_packages(
    const std::filesystem::path& folder = TemporaryPackage::default_folder());

}  // namespace kestrane::updater
