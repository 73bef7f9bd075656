/*
 * Checks two Windows helpers with fixed inputs: the extended style and alpha that give a panel its
 * opacity, and the registry names, command line and approval bytes of a login item.
 */
#include <gtest/gtest.h>

#include "shell/windows/login_item.h"
#include "shell/windows/panel_style.h"

namespace kestrane::shell::windows {
namespace {

// The alpha is the opacity times 255, rounded: 0.55 gives 140.25, so 140. Opacity is held between
// 0.5 and 1.0 first, so 0.2 gives 128 like 0.5, and 3.0 clears the layered bit like 1.0.
TEST(WindowsPanelStyleTest, LayeredBelowFullOpacityOnly) {
  constexpr std::uint32_t kTopmost = 0x8;
  const struct {
    std::uint32_t style;
    double opacity;
    LayeredStyle expected;
  } cases[] = {
      {kTopmost, 0.5, {kTopmost | kLayeredStyle, 128}},
      {kTopmost, 0.55, {kTopmost | kLayeredStyle, 140}},
      {kTopmost, 0.75, {kTopmost | kLayeredStyle, 191}},
      {kTopmost, 0.95, {kTopmost | kLayeredStyle, 242}},
      {kTopmost, 0.2, {kTopmost | kLayeredStyle, 128}},
      {kTopmost, 1.0, {kTopmost, std::nullopt}},
      {kTopmost | kLayeredStyle, 1.0, {kTopmost, std::nullopt}},  // 0.8 then 1.0 unlayers
      {kTopmost, 3.0, {kTopmost, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel_layered_style(c.style, c.opacity), c.expected) << c.opacity;
  }
}

TEST(WindowsLoginItemTest, RunAndApprovedValuesNamedAfterTheProduct) {
  const auto item =
      registry_login_item(L"Kestrane", L"C:\\Program Files\\Kestrane\\kestrane-desktop.exe");
  EXPECT_EQ(item.value_name, L"Kestrane");
  EXPECT_EQ(item.run_key, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(item.approved_key,
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
  // The quotes keep the space in "Program Files" from splitting the path.
  EXPECT_EQ(item.command_line, L"\"C:\\Program Files\\Kestrane\\kestrane-desktop.exe\"");
  EXPECT_EQ(item.approved[0], 2);
}

}  // namespace
}  // namespace kestrane::shell::windows
