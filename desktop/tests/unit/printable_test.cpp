/*
 * Checks by table that control characters and bytes that are not valid UTF-8 come out as \x and
 * two hex digits, while other text, accents and emoji included, is kept.
 */
#include "src/lib/printable.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(PrintableTest, ControlsAndBrokenBytesAreEscapedTextIsKept) {
  // The NUL case passes its length, since a plain literal would end there. Literals break after
  // \x9b so that the hex escape does not take in the digits of 31m.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"update 0.1.3 downloaded", "update 0.1.3 downloaded"},
      {"bell\a and \x1b[31mred", "bell\\x07 and \\x1b[31mred"},
      {"forged\n[kestrane] update 9.9.9 downloaded",
       "forged\\x0a[kestrane] update 9.9.9 downloaded"},
      {"tab\tcr\rdel\x7f", "tab\\x09cr\\x0ddel\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"C1 CSI \xc2\x9b"
       "31m, NEL \xc2\x85",
       "C1 CSI \\xc2\\x9b31m, NEL \\xc2\\x85"},
      {"lone CSI byte \x9b"
       "31m",
       "lone CSI byte \\x9b31m"},
      {"Français, Größe, 日本, 😀, \xc2\xa0nbsp", "Français, Größe, 日本, 😀, \xc2\xa0nbsp"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80, cut \xe6\x97",
       "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80, cut \\xe6\\x97"},
      {"a literal \\x1b stays distinguishable", "a literal \\\\x1b stays distinguishable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestrane
