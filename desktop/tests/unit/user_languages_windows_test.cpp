#include "shell/support/user_languages.h"

#include <gtest/gtest.h>

#include "shell/support/language_tags.h"
#include "src/lib/tray_texts.h"

namespace kestrane::shell {
namespace {

// What the system lists reaches the tray's choice of texts as language tags.
TEST(UserLanguagesTest, ListsTagsTheTrayTextsUnderstand) {
  const auto languages = user_preferred_ui_languages();
  ASSERT_FALSE(languages.empty());
  for (const auto& tag : languages) {
    SCOPED_TRACE(tag);
    EXPECT_GE(tag.size(), 2u);
    EXPECT_EQ(tag.find('_'), std::string::npos);
    EXPECT_EQ(tag.find('\0'), std::string::npos);
    // Already a tag: the conversion of locale names leaves it as it is.
    EXPECT_EQ(language_tags({tag}), std::vector<std::string>{tag});
  }
  const std::string first = languages.front().substr(0, 2);
  const std::string open = tray_texts_for(languages).open;
  EXPECT_EQ(open, tray_texts_for({first}).open);
}

}  // namespace
}  // namespace kestrane::shell
