#include "src/lib/server_address.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

struct ParseCase {
  const char* typed;
  const char* stored;  // nullptr: refused
};

class ParseServerTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseServerTest, GivesTheStoredForm) {
  const auto& c = GetParam();
  const auto server = parse_server(c.typed);
  if (!c.stored) {
    EXPECT_FALSE(server) << "accepted as " << server->stored_form();
    return;
  }
  ASSERT_TRUE(server);
  EXPECT_EQ(server->stored_form(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ParseServerTest,
    ::testing::Values(
        ParseCase{"192.168.1.20:8123", "http://192.168.1.20:8123"},
        ParseCase{"  HTTPS://10.0.0.5:443/lovelace/0?kiosk  ", "https://10.0.0.5"},
        ParseCase{"\u00a0\u3000http://10.0.0.5:8123\u2028", "http://10.0.0.5:8123"},
        ParseCase{"10.0.0.5:8123///", "http://10.0.0.5:8123"},
        ParseCase{"http://10.0.0.5:80", "http://10.0.0.5"},
        ParseCase{"10.0.0.5:443", "http://10.0.0.5:443"},
        ParseCase{"http://user:secret@ha.local:8123/x#y", "http://ha.local:8123"},
        ParseCase{"HomeAssistant.Local:8123", "http://homeassistant.local:8123"},
        ParseCase{"http://bücher.example", "http://xn--bcher-kva.example"},
        ParseCase{"http://[::1]:8123", "http://[::1]:8123"}, ParseCase{"", nullptr},
        ParseCase{"   ", nullptr}, ParseCase{"///", nullptr}, ParseCase{"ftp://10.0.0.5", nullptr},
        ParseCase{"ws://10.0.0.5:8123", nullptr}, ParseCase{"http://10.0.0.5:99999", nullptr},
        ParseCase{"http://exa mple.com", nullptr}, ParseCase{"file:///etc/passwd", nullptr}));

TEST(ServerAddressTest, DashboardAndPortDefaults) {
  const auto server = parse_server("192.168.1.20:8123");
  ASSERT_TRUE(server);
  EXPECT_EQ(dashboard_url(*server), "http://192.168.1.20:8123/kestrane?app=1");
  EXPECT_EQ(server->port_or_default(), 8123);
  EXPECT_EQ(parse_server("https://ha.example")->port_or_default(), 443);
  EXPECT_EQ(parse_server("ha.example")->port_or_default(), 80);
}

}  // namespace
}  // namespace kestrane
