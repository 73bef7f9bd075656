/*
 * Saves by writing the new contents to a temporary file in the target's own folder, then moving
 * that file over the target. A SettingsTemporary holds the path in between, so an early return
 * after a failed move also deletes the temporary.
 */
#include <system_error>
#include <utility>

#include "shell/support/settings_file.h"
#include "shell/support/settings_temporary.h"

namespace kestrane::shell {

SettingsTemporary::SettingsTemporary(std::filesystem::path path) : path_(std::move(path)) {}

// A plain move may leave the source path in any state; emptying it leaves one owner to remove the
// file.
SettingsTemporary::SettingsTemporary(SettingsTemporary&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

SettingsTemporary::~SettingsTemporary() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

Outcome replace_settings_file(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path directory = file.parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return std::unexpected("cannot create the settings folder: " + error.message());
  }

  auto temporary = write_settings_temporary(directory, file, contents);
  if (!temporary) {
    return std::unexpected(std::move(temporary.error()));
  }
  if (auto moved = move_settings_temporary(*temporary, file); !moved) {
    return moved;
  }
  // The move has used up the temporary name, so the destructor must have nothing left to remove.
  temporary->keep();
  return {};
}

}  // namespace kestrane::shell
