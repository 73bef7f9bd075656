/*
 * Sets or clears the layered bit by the clamped opacity and passes every other style bit through
 * unchanged.
 */
#include "shell/windows/panel_style.h"

#include "shell/opacity.h"

namespace kestrane::shell::windows {

LayeredStyle panel_layered_style(std::uint32_t extended_style, double opacity) {
  if (clamp_opacity(opacity) < 1.0)
    return {extended_style | kLayeredStyle, opacity_alpha(opacity)};
  return {extended_style & ~kLayeredStyle, std::nullopt};
}

}  // namespace kestrane::shell::windows
