/*
 * Checks two decisions by table: whether the interface is dark, from the desktop's optional scheme
 * number and the toolkit's appearance, and which theme name suits a light or a dark page. Each row
 * is one call, and a failure prints its inputs.
 */
#include "shell/support/color_scheme.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

TEST(ColorSchemeTest, DesktopSettingWinsAndGtkDecidesWithoutOne) {
  const ToolkitAppearance plain;
  const ToolkitAppearance prefers_dark{true, "Adwaita", ""};
  const ToolkitAppearance dark_theme{false, "Arc-Dark", ""};
  // Here the dark marker stands in the override after a colon, and in the next value after a
  // hyphen. Either is enough, although the theme name beside it is plain.
  const ToolkitAppearance dark_variant{false, "Adwaita", "Adwaita:dark"};
  const ToolkitAppearance dark_override{false, "Adwaita", "Adwaita-dark"};
  // Neither name has a separator before its dark part, so neither counts as dark.
  const ToolkitAppearance darkish_name{false, "Darkling", "Dark"};
  struct Case {
    std::optional<std::uint32_t> scheme;
    ToolkitAppearance toolkit;
    bool dark;
  };
  const Case cases[] = {
      {1, plain, true},
      {2, prefers_dark, false},
      {2, dark_variant, false},
      {0, plain, false},
      {0, prefers_dark, true},
      {std::nullopt, plain, false},
      {std::nullopt, dark_theme, true},
      {std::nullopt, dark_variant, true},
      {std::nullopt, dark_override, true},
      {std::nullopt, darkish_name, false},
      {7, dark_theme, true},  // an unknown value is no preference
      {7, plain, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_dark(c.scheme, c.toolkit), c.dark)
        << (c.scheme ? std::to_string(*c.scheme) : "none") << " " << c.toolkit.prefer_dark << " "
        << c.toolkit.theme_name << " " << c.toolkit.theme_override;
  }
}

TEST(ColorSchemeTest, LightPagesTakeTheLightVariantOfADarkTheme) {
  struct Case {
    bool dark;
    std::string theme, expected;
  };
  // `-dark` stays whole, since cutting the suffix would leave an empty name.
  const Case cases[] = {
      {false, "Adwaita-dark", "Adwaita"},
      {true, "Adwaita-dark", "Adwaita-dark"},
      {false, "Arc-Dark", "Arc"},
      {false, "Adwaita", "Adwaita"},
      {true, "Adwaita", "Adwaita"},
      {false, "-dark", "-dark"},
      {false, "", ""},
      {false, "Darkroom", "Darkroom"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(theme_for(c.dark, c.theme), c.expected) << c.theme << " " << c.dark;
}

}  // namespace
}  // namespace kestrane::shell
