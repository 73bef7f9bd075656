#pragma once

#include <cstdint>

namespace kestrane::shell {

// A window opacity kept within 0.5 (most translucent) and 1.0 (opaque); NaN reads as opaque.
double clamp_opacity(double opacity);

// The constant alpha of a translucent window: the clamped opacity scaled to 0 to 255, rounded
// half away from zero.
std::uint8_t opacity_alpha(double opacity);

}  // namespace kestrane::shell
