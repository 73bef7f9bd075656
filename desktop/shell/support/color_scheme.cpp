/*
 * Decides whether the desktop looks dark and picks the theme name to match. The desktop's own
 * preference settles it when it is one of the two known values; otherwise the toolkit's settings
 * and theme names do.
 */
#include "shell/support/color_scheme.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kestrane::shell {
namespace {

constexpr std::uint32_t kPreferDark = 1;
constexpr std::uint32_t kPreferLight = 2;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Without this check the iterator below would start before the beginning of a shorter text.
  if (text.size() < suffix.size())
    return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

bool is_dark(std::optional<std::uint32_t> desktop_scheme, const ToolkitAppearance& toolkit) {
  // An empty optional equals neither constant, so it falls through to the toolkit like any other
  // value.
  if (desktop_scheme == kPreferDark)
    return true;
  if (desktop_scheme == kPreferLight)
    return false;
  // GTK_THEME names a theme and may add its variant: "Adwaita:dark" or "Adwaita-dark".
  return toolkit.prefer_dark || ends_with_ignoring_case(toolkit.theme_name, "-dark") ||
         ends_with_ignoring_case(toolkit.theme_override, ":dark") ||
         ends_with_ignoring_case(toolkit.theme_override, "-dark");
}

std::string theme_for(bool dark, const std::string& theme_name) {
  constexpr std::string_view kDarkSuffix = "-dark";
  // For a light look "Adwaita-dark" becomes "Adwaita"; a name that is only "-dark" is kept, since
  // cutting it would leave nothing.
  if (dark || !ends_with_ignoring_case(theme_name, kDarkSuffix) ||
      theme_name.size() == kDarkSuffix.size())
    return theme_name;
  return theme_name.substr(0, theme_name.size() - kDarkSuffix.size());
}

}  // namespace kestrane::shell
