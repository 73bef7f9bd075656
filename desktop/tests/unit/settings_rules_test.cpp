#include "src/lib/settings_rules.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using nlohmann::json;

TEST(SettingsRulesTest, SizeReadsAsWideOnlyForWideAndFull) {
  EXPECT_FALSE(reads_as_wide(std::nullopt));
  EXPECT_TRUE(reads_as_wide(json("wide")));
  EXPECT_TRUE(reads_as_wide(json("full")));
  for (const json& other : {json("compact"), json("Wide"), json(1), json(nullptr), json(true),
                            json::array({"wide"}), json::object({{"size", "wide"}})}) {
    EXPECT_FALSE(reads_as_wide(other)) << other.dump();
  }
}

TEST(SettingsRulesTest, OpacityIsANumberClampedToHalfAndOne) {
  struct Case {
    std::optional<json> stored;
    double opacity;
  };
  const Case cases[] = {
      {std::nullopt, 1.0}, {json(0.2), 0.5},   {json(3), 1.0},    {json(1), 1.0},
      {json(0.75), 0.75},  {json("0.8"), 1.0}, {json(true), 1.0}, {json(nullptr), 1.0},
      {json(-4), 0.5},     {json(0.5), 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(reads_as_opacity(c.stored), c.opacity)
        << (c.stored ? c.stored->dump() : "absent");
  }
}

}  // namespace
}  // namespace kestrane
