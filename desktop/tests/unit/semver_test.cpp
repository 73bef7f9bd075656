#include "src/updater/semver.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using updater::compare_versions;
using updater::parse_semver;

TEST(SemVerTest, ParsesOnlyStrictVersions) {
  const struct {
    const char* text;
    const char* canonical;  // nullptr: rejected
  } cases[] = {
      {"0.1.3", "0.1.3"},
      {"1.2.3-beta.1+exp.sha.5114f85", "1.2.3-beta.1+exp.sha.5114f85"},
      {"1.0.0+001", "1.0.0+001"},
      {"1.0.0-x-y.0", "1.0.0-x-y.0"},
      {"1.0", nullptr},
      {"1.0.0.0", nullptr},
      {"01.0.0", nullptr},
      {"1.0.0-01", nullptr},
      {"1.0.0-", nullptr},
      {"1.0.0+", nullptr},
      {"1.0.0-a..b", nullptr},
      {"1.0.0-é", nullptr},
      {"v1.0.0", nullptr},
      {" 1.0.0", nullptr},
      {"99999999999999999999.0.0", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_semver(c.text);
    if (c.canonical) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->text(), c.canonical);
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
  EXPECT_EQ(updater::without_leading_v("vv0.1.3"), "0.1.3");
}

TEST(SemVerTest, OrderFollowsPrecedenceThenBuildMetadata) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {
      "0.1.2",      "0.1.3-alpha",  "0.1.3-alpha.1", "0.1.3-alpha.beta",
      "0.1.3-beta", "0.1.3-beta.2", "0.1.3-beta.11", "0.1.3-rc.1",
      "0.1.3",      "0.1.3+1",      "0.1.3+2",       "0.1.3+10",
      "0.1.3+10.a", "0.1.3+b",      "0.1.10",        "0.2.0-beta.1",
      "0.2.0",      "1.0.0",        "10.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]), higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare_versions(*parse_semver("1.0.0-rc.1+x"), *parse_semver("1.0.0-rc.1+x")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace kestrane
