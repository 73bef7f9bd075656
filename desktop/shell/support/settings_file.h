#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/outcome.h"

namespace kestrane::shell {

// The settings file on disk, in each platform's form: a bounded read, an atomic replacement and
// the clean-up of what a cut-short replacement leaves.

// Far above any real settings file; anything larger is not one of ours.
inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// The file's bytes when it is a regular file of at most kMaxSettingsFileSize bytes; the type and
// size are judged on what was opened, not on the name, and opening never blocks on a pipe.
std::optional<std::string> read_settings_file(const std::filesystem::path& file);

// Writes `contents` to a new temporary file beside `file`, flushes it to the disk and moves it
// over `file` in one step, creating missing folders first. On failure the file is untouched and
// the temporary is gone.
[[nodiscard]] Outcome replace_settings_file(const std::filesystem::path& file,
                                            std::string_view contents);

// Removes the temporaries that replacements killed before their move left beside `file`: only
// regular files of the temporary name pattern, never a link or anything else.
void remove_stale_settings_temporaries(const std::filesystem::path& file);

// A temporary is ".<file name>." followed by six ASCII letters or digits.
std::string settings_temporary_prefix(const std::filesystem::path& file);
inline constexpr std::size_t kSettingsTemporarySuffixLength = 6;
bool is_settings_temporary_of(const std::filesystem::path& file, std::string_view name);

}  // namespace kestrane::shell
