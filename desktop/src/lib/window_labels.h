/*
 * Holds the constant labels that tell the program's windows apart.
 */
#pragma once

namespace kestrane {

inline constexpr const char* kPanelLabel = "main";
inline constexpr const char* kSettingsLabel = "settings";

}  // namespace kestrane
