#pragma once

#include <string_view>

namespace kestrane {

// The tray icon: the product mark rendered at 32 x 32 pixels as an RGBA PNG by the build.
std::string_view tray_icon_png();
// The same mark at the other sizes a StatusNotifierItem tray picks from.
std::string_view tray_icon_png_16();
std::string_view tray_icon_png_22();
std::string_view tray_icon_png_48();

}  // namespace kestrane
