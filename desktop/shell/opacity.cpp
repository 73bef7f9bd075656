/*
 * Limits a window opacity and scales it to an alpha byte: 0.5 gives 127.5, rounded to 128.
 */
#include "shell/opacity.h"

#include <algorithm>
#include <cmath>

namespace kestrane::shell {

double clamp_opacity(double opacity) {
  // NaN compares false with both bounds, so std::clamp would return it unchanged.
  if (std::isnan(opacity))
    return 1.0;
  return std::clamp(opacity, 0.5, 1.0);
}

std::uint8_t opacity_alpha(double opacity) {
  return static_cast<std::uint8_t>(
      std::clamp(std::round(clamp_opacity(opacity) * 255), 0.0, 255.0));
}

}  // namespace kestrane::shell
