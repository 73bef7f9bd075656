/*
 * Checks how locale names turn into language tags: the encoding and modifier go, repeats collapse,
 * and C or POSIX stands for en-US.
 */
#include "shell/support/language_tags.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

TEST(LanguageTagsTest, LocaleNamesBecomeTagsInOrder) {
  EXPECT_EQ(language_tags({"pt_BR.UTF-8", "pt_BR", "pt.UTF-8", "pt", "C.UTF-8", "C"}),
            (std::vector<std::string>{"pt-BR", "pt", "en-US"}));
  EXPECT_EQ(language_tags({"fr_CA@euro", "de"}), (std::vector<std::string>{"fr-CA", "de"}));
  EXPECT_EQ(language_tags({"POSIX"}), (std::vector<std::string>{"en-US"}));
  // Nothing is left of `.UTF-8` once its encoding is cut, so it yields no tag, not even en-US.
  EXPECT_TRUE(language_tags({".UTF-8", ""}).empty());
}

}  // namespace
}  // namespace kestrane::shell
