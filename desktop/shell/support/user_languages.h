#pragma once

#include <string>
#include <vector>

namespace kestrane::shell {

// Windows: the user's preferred display languages from GetUserPreferredUILanguages, most
// preferred first, as language tags ("fr-CA", "en-US"); empty when the system gives none.
std::vector<std::string> user_preferred_ui_languages();

}  // namespace kestrane::shell
