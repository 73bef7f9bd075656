#include "src/lib/server_address.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

struct ParseCase {
  const char* typed;
  const char* stored;  // nullptr: refused
};

TEST(ParseServerTest, GivesTheStoredFormOrNothing) {
  const ParseCase cases[] = {{"192.168.1.20:8123", "http://192.168.1.20:8123"},
                             {"  HTTPS://10.0.0.5:443/lovelace/0?kiosk  ", "https://10.0.0.5"},
                             {"\u00a0\u3000http://10.0.0.5:8123\u2028", "http://10.0.0.5:8123"},
                             {"10.0.0.5:8123///", "http://10.0.0.5:8123"},
                             {"http://10.0.0.5:80", "http://10.0.0.5"},
                             {"10.0.0.5:443", "http://10.0.0.5:443"},
                             {"http://user:secret@ha.local:8123/x#y", "http://ha.local:8123"},
                             {"HomeAssistant.Local:8123", "http://homeassistant.local:8123"},
                             {"http://bücher.example", "http://xn--bcher-kva.example"},
                             {"http://[::1]:8123", "http://[::1]:8123"},
                             {"", nullptr},
                             {"   ", nullptr},
                             {"///", nullptr},
                             {"ftp://10.0.0.5", nullptr},
                             {"ws://10.0.0.5:8123", nullptr},
                             {"http://10.0.0.5:99999", nullptr},
                             {"http://exa mple.com", nullptr},
                             {"file:///etc/passwd", nullptr}};
  for (const auto& c : cases) {
    const auto server = parse_server(c.typed);
    if (!c.stored) {
      EXPECT_FALSE(server) << c.typed << " accepted as " << server->stored_form();
      continue;
    }
    ASSERT_TRUE(server) << c.typed;
    EXPECT_EQ(server->stored_form(), c.stored) << c.typed;
  }
}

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
