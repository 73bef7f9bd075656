/*
 * Turns stored JSON values into usable settings without failing: "wide" and "full" both read as
 * wide, and an opacity that is a number is clamped.
 */
#include "src/lib/settings_rules.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

bool reads_as_wide(const std::optional<nlohmann::json>& size) {
  if (!size || !size->is_string())
    return false;
  const auto& text = size->get_ref<const std::string&>();
  return text == "wide" || text == "full";
}

double reads_as_opacity(const std::optional<nlohmann::json>& opacity) {
  if (!opacity || !opacity->is_number())
    return 1.0;
  return shell::clamp_opacity(opacity->get<double>());
}

}  // namespace kestrane
