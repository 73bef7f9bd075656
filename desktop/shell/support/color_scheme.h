#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane::shell {

// What GTK itself says about light and dark, as found before the app changed anything.
struct ToolkitAppearance {
  bool prefer_dark = false;    // gtk-application-prefer-dark-theme
  std::string theme_name;      // gtk-theme-name, e.g. "Adwaita-dark"
  std::string theme_override;  // the GTK_THEME variable, e.g. "Adwaita:dark"
};

// Whether pages and windows are dark. The desktop's setting (the freedesktop appearance
// "color-scheme": 1 dark, 2 light, 0 no preference) wins; without one, GTK's own preference.
bool is_dark(std::optional<std::uint32_t> desktop_scheme, const ToolkitAppearance& toolkit);

// The GTK theme to use. WebKit calls every theme whose name ends in "-dark" dark, so when the
// pages are to be light such a theme gives way to its light variant ("Adwaita-dark" -> "Adwaita").
std::string theme_for(bool dark, const std::string& theme_name);

}  // namespace kestrane::shell
