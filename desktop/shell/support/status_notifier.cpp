/*
 * Pure geometry and pixel conversion for a StatusNotifierItem icon: a click point grows into a
 * square, and a pixel buffer is checked against its claimed shape before its rows are repacked
 * with alpha first.
 */
#include "shell/support/status_notifier.h"

namespace kestrane::shell {
namespace {

// About the size of an icon in a panel.
constexpr double kActivationSide = 24;

}  // namespace

Rect activation_rect(std::int32_t x, std::int32_t y) {
  // A click at (100, 50) gives 88, 38, 24, 24.
  return {x - kActivationSide / 2, y - kActivationSide / 2, kActivationSide, kActivationSide};
}

std::vector<std::uint8_t> argb32_network_order(const std::uint8_t* pixels, std::size_t length,
                                               int width, int height, int rowstride, int channels) {
  if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
      rowstride < width * channels) {
    return {};
  }
  const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  // The last row need not be padded to the full stride.
  const std::size_t needed = static_cast<std::size_t>(rowstride) * (height - 1) + row_bytes;
  // For 3 by 2 RGB pixels with a rowstride of 12, 12 + 9 = 21 bytes are enough, not 24.
  if (length < needed)
    return {};
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(rowstride) * y;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * channels;
      // RGB input carries no alpha, so its pixels become fully opaque.
      out.push_back(channels == 4 ? p[3] : 0xff);
      out.push_back(p[0]);
      out.push_back(p[1]);
      out.push_back(p[2]);
    }
  }
  return out;
}

}  // namespace kestrane::shell
