#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/outcome.h"
#include "shell/unique_fd.h"
#include "src/updater/update_client.h"

namespace kestrane::updater {

// The package on disk for the installer, removed again when the installation is over. While it
// exists its file is locked (flock), by this object and by an installer that inherits
// `lock_fd()`, so that a later start's clean-up can tell a package in use from one that a killed
// installation left behind.
class TemporaryPackage {
 public:
  // In `folder`; by default $TMPDIR, or /tmp.
  explicit TemporaryPackage(std::filesystem::path folder = default_folder());
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;
  ~TemporaryPackage();

  // Writes the package into a file readable by its owner only, locked before it gets its random
  // name (no file or link of that name may exist). Fails with the error text.
  [[nodiscard]] shell::Outcome write(const Package& package);
  // Checks what the file now holds, mapped rather than read, so no second copy is made.
  [[nodiscard]] shell::Outcome verify(const UpdateDescriptor& update) const;

  const std::string& path() const { return path_; }
  // The descriptor that holds the lock; -1 before write.
  int lock_fd() const { return lock_ ? lock_->get() : -1; }

  static std::filesystem::path default_folder();

 private:
  [[nodiscard]] shell::Outcome create_locked(const std::string& path);

  std::filesystem::path folder_;
  std::string path_;
  std::optional<shell::UniqueFd> lock_;
};

// Whether a file name is one TemporaryPackage gives: "kestrane-update-" 24 hex digits ".deb".
bool is_package_file_name(std::string_view name);

// Removes what killed installations left in `folder`: regular files (not links) of the package
// name pattern that this user owns and that no installation holds locked.
void remove_leftover_packages(
    const std::filesystem::path& folder = TemporaryPackage::default_folder());

}  // namespace kestrane::updater
