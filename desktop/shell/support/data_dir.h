#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrane::shell {

// The identifier the application's per-user files are kept under.
inline constexpr std::string_view kApplicationId = "app.kestrane.desktop";

// The per-user data directory of the application `app_id`. On Linux
// $XDG_DATA_HOME/<app_id>, or $HOME/.local/share/<app_id> when XDG_DATA_HOME is unset, empty or
// relative; nullopt when neither variable gives an absolute path, and the environment is read on
// every call. On Windows <roaming application data>\<app_id>.
std::optional<std::filesystem::path> app_data_dir(std::string_view app_id);

// The per-user cache directory of `app_id`: on Linux by the same rules, $XDG_CACHE_HOME/<app_id>
// or $HOME/.cache/<app_id>; on Windows <local application data>\<app_id>.
std::optional<std::filesystem::path> app_cache_dir(std::string_view app_id);

}  // namespace kestrane::shell
