#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrane::shell::win32 {

// The application's folder in the user's roaming application data (%APPDATA%\<app_id>), where
// its settings file lives; nothing when the system names no such folder.
std::optional<std::filesystem::path> roaming_app_folder(std::string_view app_id);

}  // namespace kestrane::shell::win32
