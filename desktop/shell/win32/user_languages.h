#pragma once

#include <string>
#include <vector>

namespace kestrane::shell::win32 {

// The user's preferred display languages as names such as "fr-FR", most preferred first; names
// that are not valid UTF-16 are left out. Empty when the system cannot tell.
std::vector<std::string> preferred_ui_languages();

}  // namespace kestrane::shell::win32
