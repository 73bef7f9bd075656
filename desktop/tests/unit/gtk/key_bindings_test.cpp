/*
 * Feeds made-up GDK key events to run_key_binding and pressed_accelerator. The former is checked
 * by counters and strings that the bindings' callbacks change, the latter by comparison with
 * parsed accelerator text.
 */
#include "shell/gtk/key_bindings.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::shell::gtk {
namespace {

// Fields not set here stay zero, including the window and the hardware key code, so the tests rest
// on keyval and state alone.
GdkEventKey key(guint keyval, guint state) {
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.keyval = keyval;
  event.state = state;
  return event;
}

TEST(KeyBindingsTest, KeyPressesRunTheBindingOfTheirCombination) {
  // Num Lock (MOD2) and Caps Lock must not stop a match, while an extra Alt (MOD1), Shift or Super
  // must.
  const struct {
    const char* name;
    guint keyval;
    guint state;
    bool runs;
  } cases[] = {
      {"Ctrl+,", GDK_KEY_comma, GDK_CONTROL_MASK, true},
      {"Ctrl+, with Num Lock", GDK_KEY_comma, GDK_CONTROL_MASK | GDK_MOD2_MASK, true},
      {"Ctrl+, with Caps Lock", GDK_KEY_comma, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
      {"a plain ,", GDK_KEY_comma, 0, false},
      {"Ctrl+Alt+,", GDK_KEY_comma, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
      {"Ctrl+< (Shift on the same key)", GDK_KEY_less, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
      {"Super+,", GDK_KEY_comma, GDK_SUPER_MASK, false},
      {"Ctrl+.", GDK_KEY_period, GDK_CONTROL_MASK, false},
      {"Ctrl alone", GDK_KEY_Control_L, GDK_CONTROL_MASK, false},
  };
  for (const auto& c : cases) {
    int runs = 0;
    const std::vector<KeyBinding> bindings = {{"CommandOrControl+,", [&runs] { ++runs; }}};
    EXPECT_EQ(run_key_binding(bindings, key(c.keyval, c.state)), c.runs) << c.name;
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
  }
}

// Caps Lock also yields an upper-case keyval, so Shift is taken from the state: H with Lock is
// Ctrl+H, H with Shift is Ctrl+Shift+H. For "<" the Shift that typed it is not counted. Keys such
// as F5, space and é give no accelerator.
TEST(KeyBindingsTest, LettersMatchWhateverTheirCaseAndShiftCounts) {
  const struct {
    guint keyval;
    guint state;
    std::optional<Accelerator> pressed;
  } cases[] = {
      {GDK_KEY_h, GDK_CONTROL_MASK | GDK_MOD1_MASK, parse_accelerator("Ctrl+Alt+H")},
      {GDK_KEY_H, GDK_CONTROL_MASK | GDK_LOCK_MASK, parse_accelerator("Ctrl+H")},
      {GDK_KEY_H, GDK_CONTROL_MASK | GDK_SHIFT_MASK, parse_accelerator("Ctrl+Shift+H")},
      {GDK_KEY_less, GDK_SHIFT_MASK, parse_accelerator("<")},
      {GDK_KEY_F5, 0, std::nullopt},
      {GDK_KEY_space, GDK_CONTROL_MASK, std::nullopt},
      {GDK_KEY_eacute, GDK_CONTROL_MASK, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pressed_accelerator(key(c.keyval, c.state)), c.pressed) << c.keyval;
}

// The unparsable second entry is passed over without ending the search. The last two are spellings
// of the same combination, so only the earlier one runs.
TEST(KeyBindingsTest, FirstMatchingBindingRunsAlone) {
  std::string ran;
  const std::vector<KeyBinding> bindings = {
      {"Ctrl+H", [&ran] { ran += "h"; }},
      {"not an accelerator", [&ran] { ran += "bad"; }},
      {"CmdOrCtrl+,", [&ran] { ran += "first"; }},
      {"Control+,", [&ran] { ran += "second"; }},
  };
  EXPECT_TRUE(run_key_binding(bindings, key(GDK_KEY_comma, GDK_CONTROL_MASK)));
  EXPECT_EQ(ran, "first");
}

}  // namespace
}  // namespace kestrane::shell::gtk
