/*
 * Checks how shortcut text becomes an Accelerator and how that value is then named for X and for
 * the portal. Both tests walk a table through parse_accelerator; the second passes its result on
 * to keysym_name and portal_trigger.
 */
#include "shell/support/accelerator.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

TEST(AcceleratorTest, ParsesModifiersAndKey) {
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  };
  // The four flags stand for control, alt, shift and super, in that order. In "Super+Alt++" the
  // last plus is the key itself, whereas "Ctrl+" has no key and gives nothing.
  const Case cases[] = {
      {"CommandOrControl+Alt+H", Accelerator{true, true, false, false, "H"}},
      {"CommandOrControl+,", Accelerator{true, false, false, false, ","}},
      {"ctrl+shift+a", Accelerator{true, false, true, false, "A"}},
      {"Super+Alt++", Accelerator{false, true, false, true, "+"}},
      {"H", Accelerator{false, false, false, false, "H"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Hyper+H", std::nullopt},
      {"Ctrl+Alt+Delete", std::nullopt},
      {"Ctrl+H+J", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
}

TEST(AcceleratorTest, NamesTheKeysForXAndThePortal) {
  struct Case {
    const char* text;
    const char* keysym;
    const char* trigger;
  };
  // Letters are held in upper case but named in lower case, and the portal spells Super as LOGO.
  const Case cases[] = {
      {"CommandOrControl+Alt+H", "h", "CTRL+ALT+h"},
      {"CommandOrControl+,", "comma", "CTRL+comma"},
      {"Shift+Super+7", "7", "SHIFT+LOGO+7"},
      {"Alt++", "plus", "ALT+plus"},
      {"\\", "backslash", "backslash"},
  };
  for (const auto& c : cases) {
    const auto accelerator = parse_accelerator(c.text);
    ASSERT_TRUE(accelerator) << c.text;
    EXPECT_EQ(keysym_name(*accelerator), c.keysym) << c.text;
    EXPECT_EQ(portal_trigger(*accelerator), c.trigger) << c.text;
  }
}

}  // namespace
}  // namespace kestrane::shell
