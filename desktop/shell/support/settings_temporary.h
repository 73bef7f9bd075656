#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/outcome.h"

namespace kestrane::shell {

// The system's half of a settings file's replacement, in each platform's form
// (settings_file_posix.cpp, settings_file_windows.cpp); replace_settings_file holds the rest.

// A temporary file beside a settings file, removed unless it was moved into place.
class SettingsTemporary {
 public:
  explicit SettingsTemporary(std::filesystem::path path);
  SettingsTemporary(SettingsTemporary&& other) noexcept;
  SettingsTemporary& operator=(SettingsTemporary&&) = delete;
  SettingsTemporary(const SettingsTemporary&) = delete;
  SettingsTemporary& operator=(const SettingsTemporary&) = delete;
  ~SettingsTemporary();

  const std::filesystem::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// A new file of a fresh temporary name beside `file` in `directory`, private to this user,
// holding `contents` flushed to the disk.
[[nodiscard]] std::expected<SettingsTemporary, std::string> write_settings_temporary(
    const std::filesystem::path& directory, const std::filesystem::path& file,
    std::string_view contents);

// Moves `temporary` over `file` in one step; a reader sees the old file or the new one.
[[nodiscard]] Outcome move_settings_temporary(const SettingsTemporary& temporary,
                                              const std::filesystem::path& file);

}  // namespace kestrane::shell
