#pragma once

#include <cstdint>
#include <optional>

namespace kestrane::shell::windows {

// Values of the Windows desktop window manager and window styles the panel uses.
inline constexpr std::uint32_t kWindowCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
inline constexpr std::uint32_t kCornerRound = 2;              // DWMWCP_ROUND
inline constexpr std::uint32_t kLayeredStyle = 0x00080000;    // WS_EX_LAYERED
inline constexpr std::uint32_t kLayeredAlpha = 0x00000002;    // LWA_ALPHA

// What the panel's translucency does to its extended window style: a panel below full opacity
// is layered with a constant alpha; a fully opaque one is not layered.
struct LayeredStyle {
  std::uint32_t extended_style = 0;
  std::optional<std::uint8_t> alpha;  // set with LWA_ALPHA when present
  friend bool operator==(const LayeredStyle&, const LayeredStyle&) = default;
};

LayeredStyle panel_layered_style(std::uint32_t extended_style, double opacity);

}  // namespace kestrane::shell::windows
