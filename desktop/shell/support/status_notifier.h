#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/window_shell.h"

namespace kestrane::shell {

// Where a StatusNotifierItem host says the icon was clicked: a small square centred on the
// point, so that the panel is placed beside it the way it is beside an XEmbed icon.
Rect activation_rect(std::int32_t x, std::int32_t y);

// Pixels as GdkPixbuf keeps them (rows of R, G, B and optionally A bytes, `rowstride` apart) in
// the StatusNotifierItem form: A, R, G, B per pixel, rows packed. Empty when the buffer is too
// short for the given shape or the shape is not RGB or RGBA.
std::vector<std::uint8_t> argb32_network_order(const std::uint8_t* pixels, std::size_t length,
                                               int width, int height, int rowstride, int channels);

}  // namespace kestrane::shell
