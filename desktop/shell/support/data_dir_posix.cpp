/*
 * Picks per-user directories from environment variables: each public function names its XDG
 * variable and its fallback below HOME, and base_dir_of tries them in that order. Nothing is
 * created on disk.
 */
#include "shell/support/data_dir.h"

#include <cstdlib>

namespace kestrane::shell {
namespace {

std::optional<std::filesystem::path> absolute_path_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  std::filesystem::path path(value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

std::optional<std::filesystem::path> base_dir_of(const char* variable,
                                                 const std::filesystem::path& under_home,
                                                 std::string_view app_id) {
  // A relative value counts as unset, so XDG_CACHE_HOME=cache with HOME=/home/user gives
  // /home/user/.cache plus the id. app_id must itself be relative, since operator/ drops the base
  // before an absolute right side.
  if (auto base = absolute_path_from_env(variable)) {
    return *base / app_id;
  }
  if (auto home = absolute_path_from_env("HOME")) {
    return *home / under_home / app_id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_id) {
  return base_dir_of("XDG_DATA_HOME", std::filesystem::path(".local") / "share", app_id);
}

std::optional<std::filesystem::path> app_cache_dir(std::string_view app_id) {
  return base_dir_of("XDG_CACHE_HOME", ".cache", app_id);
}

}  // namespace kestrane::shell
