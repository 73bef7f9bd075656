#pragma once

#include <string_view>

namespace kestrane {

// The tray icon: the product mark rendered at 32 x 32 pixels as an RGBA PNG by the build.
std::string_view tray_icon_png();
// The same mark at the other sizes a StatusNotifierItem tray or a window list picks from, up to
// twice the usual sizes for a desktop scaled by 2.
std::string_view tray_icon_png_16();
std::string_view tray_icon_png_22();
std::string_view tray_icon_png_44();
std::string_view tray_icon_png_48();
std::string_view tray_icon_png_64();
std::string_view tray_icon_png_96();

}  // namespace kestrane
