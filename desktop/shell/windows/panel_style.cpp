#include "shell/windows/panel_style.h"

#include <algorithm>
#include <cmath>

namespace kestrane::shell::windows {

LayeredStyle panel_layered_style(std::uint32_t extended_style, double opacity) {
  const double a = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.5, 1.0);
  if (a < 1.0) {
    const auto alpha = static_cast<std::uint8_t>(std::clamp(std::round(a * 255), 0.0, 255.0));
    return {extended_style | kLayeredStyle, alpha};
  }
  return {extended_style & ~kLayeredStyle, std::nullopt};
}

}  // namespace kestrane::shell::windows
