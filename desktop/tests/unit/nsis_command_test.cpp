/*
 * Covers the text handed to a Windows installer and the text taken from this program's own command
 * line. An install mode becomes a list of switches, and command_line quotes the program and joins
 * the arguments behind it. arguments_after_program goes the other way and cuts the program's name
 * off a raw line, leaving the rest as written.
 */
#include "src/updater/nsis_command.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using Args = std::vector<std::string>;

TEST(NsisCommandTest, ArgumentsByInstallMode) {
  EXPECT_EQ(updater::nsis_arguments("passive", {}), (Args{"/P", "/UPDATE"}));
  EXPECT_EQ(updater::nsis_arguments("quiet", {}), (Args{"/S", "/UPDATE"}));
  // basicUi adds no switch of its own, and extra arguments come after /UPDATE. Modes match by
  // exact case, so Passive is an error and not a fallback.
  EXPECT_EQ(updater::nsis_arguments("basicUi", {"/NCRC"}), (Args{"/UPDATE", "/NCRC"}));
  for (const char* mode : {"", "Passive", "silent", "/S"}) {
    const auto arguments = updater::nsis_arguments(mode, {});
    ASSERT_FALSE(arguments) << mode;
    EXPECT_EQ(arguments.error(), "unknown Windows installer mode `" + std::string(mode) + "`");
  }
}

// Each case as CommandLineToArgvW splits it back: the argument, then its quoted form.
TEST(NsisCommandTest, QuotingSurvivesWindowsArgumentSplitting) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // Backslashes count only before a quote. In a\"b the one backslash is doubled and another
  // escapes the quote, which gives three.
  const Case cases[] = {
      {"plain", "plain"},
      {R"(C:\Users\Ann\AppData\Local\Temp\k-setup.exe)",
       R"(C:\Users\Ann\AppData\Local\Temp\k-setup.exe)"},
      {"", R"("")"},
      {R"(C:\Users\Ann Lee\Temp\k.exe)", R"("C:\Users\Ann Lee\Temp\k.exe")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      // Backslashes before the closing quote are doubled, elsewhere they stand as they are.
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(\\server\share dir\\)", R"("\\server\share dir\\\\")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updater::quote_argument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(updater::command_line(R"(C:\Temp Dir\k-setup.exe)", {"/P", "/UPDATE"}),
            R"("C:\Temp Dir\k-setup.exe" /P /UPDATE)");
}

TEST(NsisCommandTest, ArgumentsAfterTheProgramsName) {
  struct Case {
    const char* line;
    const char* arguments;
  };
  // Spaces between program and arguments are dropped, but a closing quote ends the name even
  // without one. An unclosed quote takes the whole line, so no arguments remain.
  const Case cases[] = {
      {R"("C:\Program Files\Kestrane\kestrane-desktop.exe" --a "b c")", R"(--a "b c")"},
      {R"(kestrane-desktop.exe   --a)", "--a"},
      {R"("C:\k.exe")", ""},
      {"k.exe", ""},
      {R"("C:\k.exe"--glued)", "--glued"},
      {R"("C:\unclosed --a)", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updater::arguments_after_program(c.line), c.arguments) << c.line;
}

}  // namespace
}  // namespace kestrane
