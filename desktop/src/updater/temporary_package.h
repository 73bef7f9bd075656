#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "src/updater/update_client.h"

namespace kestrane::updater {

// The package on disk for the installer, removed again when the installation is over.
class TemporaryPackage {
 public:
  // In `folder`; by default $TMPDIR, or /tmp.
  explicit TemporaryPackage(std::filesystem::path folder = default_folder());
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;
  ~TemporaryPackage();

  // Creates the file under a random name, exclusively (no file or link of that name may exist)
  // and readable by its owner only, and writes the package into it. The error text on failure.
  std::optional<std::string> write(const Package& package);
  // Checks what the file now holds, mapped rather than read, so no second copy is made.
  std::optional<std::string> verify(const UpdateDescriptor& update) const;

  const std::string& path() const { return path_; }

  static std::filesystem::path default_folder();

 private:
  std::filesystem::path folder_;
  std::string path_;
};

}  // namespace kestrane::updater
