/*
 * Finds an application's data directory from the environment: XDG_DATA_HOME first, then
 * .local/share under HOME, and nothing when neither helps.
 */
#include "shell/data_dir.h"

#include <cstdlib>

namespace kestrane::shell {
namespace {

std::optional<std::filesystem::path> absolute_path_from_env(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as missing, so the caller moves on.
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  std::filesystem::path path(value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_id) {
  if (auto data_home = absolute_path_from_env("XDG_DATA_HOME")) {
    return *data_home / app_id;
  }
  if (auto home = absolute_path_from_env("HOME")) {
    return *home / ".local" / "share" / app_id;
  }
  return std::nullopt;
}

}  // namespace kestrane::shell
