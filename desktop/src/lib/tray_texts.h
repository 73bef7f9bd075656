#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestrane {

// The tray menu's texts, the settings window's title and the update entry's prefix.
struct TrayTexts {
  std::string open;
  std::string reload;
  std::string settings;
  std::string settings_title;
  std::string quit;
  std::string update_prefix;
};

// The texts for the first of the user's preferred display languages (names such as "fr-FR" or
// "fr_CA.UTF-8"); English when the list is empty or its first usable name has no table.
TrayTexts tray_texts_for(const std::vector<std::string>& preferred_languages);

}  // namespace kestrane
