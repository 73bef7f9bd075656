/*
 * Checks how the program's arguments choose between running, printing the usage and printing the
 * version, and what the two printed texts contain. The choice is tested with whole argument lists,
 * as the order of arguments matters.
 */
#include "src/lib/command_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kestrane {
namespace {

TEST(CommandLineTest, OnlyHelpAndVersionStopTheStart) {
  using enum LaunchChoice;
  const struct {
    std::vector<std::string_view> arguments;
    LaunchChoice choice;
  } cases[] = {
      {{}, run},
      {{"--help"}, print_usage},
      {{"-h"}, print_usage},
      {{"--version"}, print_version},
      // Anything else is ignored, wherever it stands.
      {{"--foo", "bar"}, run},
      {{"https://ha.example:8123"}, run},
      {{"bar", "--version"}, print_version},
      {{"--foo", "-h"}, print_usage},
      // Near misses are other arguments, not abbreviations.
      {{"-help"}, run},
      {{"--HELP"}, run},
      {{"--vers"}, run},
      {{"-v"}, run},
      {{"-V"}, run},
      {{"--help=1"}, run},
      {{"--version "}, run},
      {{""}, run},
      // The first one asked for decides.
      {{"--version", "--help"}, print_version},
      {{"-h", "--version"}, print_usage},
      // After "--" nothing is an option.
      {{"--", "--help"}, run},
      {{"x", "--", "--version"}, run},
  };
  // The brackets show the edges of an argument in a failure: the one with a trailing space prints
  // as `[--version ]` and an empty one as `[]`, while an empty list prints nothing.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto argument : c.arguments) {
      shown += "[" + std::string(argument) + "]";
    }
    EXPECT_EQ(choose_launch(c.arguments), c.choice) << shown;
  }
}

TEST(CommandLineTest, TextsNameTheProgramTheOptionsAndTheVersion) {
  EXPECT_EQ(version_text("0.2.0-beta.1"), "kestrane-desktop 0.2.0-beta.1\n");
  const std::string usage = usage_text();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(usage.rfind("Usage: kestrane-desktop", 0), 0u) << usage;
  for (const char* option : {"-h, --help", "--version", "Other arguments are ignored"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace kestrane
