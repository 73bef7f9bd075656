/*
 * Makes and recognises the names of temporaries: for settings.json the prefix is
 * ".settings.json.", 15 characters, so only names of 21 characters can match.
 */
#include "shell/support/settings_file.h"

#include <cctype>

namespace kestrane::shell {

std::string settings_temporary_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".";
}

bool is_settings_temporary_of(const std::filesystem::path& file, std::string_view name) {
  const std::string prefix = settings_temporary_prefix(file);
  // With length and prefix settled here, the loop has just the suffix left to judge.
  if (name.size() != prefix.size() + kSettingsTemporarySuffixLength || !name.starts_with(prefix)) {
    return false;
  }
  for (const char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrane::shell
