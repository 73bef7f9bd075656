#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "shell/opacity.h"

namespace kestrane {

// How the stored "size" and "opacity" values read back; missing or mistyped values take defaults.
bool reads_as_wide(const std::optional<nlohmann::json>& size);
double reads_as_opacity(const std::optional<nlohmann::json>& opacity);

inline const char* size_text(bool wide) {
  return wide ? "wide" : "compact";
}

}  // namespace kestrane
