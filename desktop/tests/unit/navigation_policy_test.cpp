/*
 * Checks where a web address may go: stay in the window, go to the default program, or nowhere.
 * The first two tests call the pure decisions, one comparing an address with the app's own pages
 * and the configured server, the other filtering by scheme what may leave the app. The panel tests
 * then run both together through a fake shell that records opened addresses. An address can thus
 * be refused by the first decision and still be dropped by the second.
 */
#include "src/lib/navigation_policy.h"

#include "tests/unit/app_fixture.h"

namespace kestrane {
namespace {

TEST(NavigationPolicyTest, DecidesByOrigin) {
  struct Case {
    const char* target;
    std::optional<std::string> server;
    NavigationVerdict verdict;
  };
  const std::optional<std::string> ha = "http://192.168.1.20:8123";
  const std::optional<std::string> https_ha = "https://10.0.0.5";
  const std::optional<std::string> none;
  using enum NavigationVerdict;
  const Case cases[] = {
      {"http://192.168.1.20:8123/config", ha, allow},
      {"http://192.168.1.20:8123", ha, allow},
      {"http://192.168.1.20:8124/", ha, open_external},
      {"https://192.168.1.20:8123/", ha, open_external},
      {"https://10.0.0.5:443/x", https_ha, allow},
      {"https://10.0.0.5/x?y#z", https_ha, allow},
      {"http://10.0.0.5/", https_ha, open_external},
      {"kestrane://kestrane.invalid/setup.html", none, allow},
      {"https://kestrane.invalid/", none, allow},
      {"data:text/html,hi", none, allow},
      {"blob:http://192.168.1.20:8123/uuid", none, allow},
      {"about:blank", none, allow},
      {"file:///etc/passwd", ha, open_external},
      {"tel:+123", ha, open_external},
      {"ftp://192.168.1.20:8123/", ha, open_external},
      {"mailto:someone@example.com", ha, open_external},
      {"https://example.com/", none, open_external},
      {"not a url", ha, open_external},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.target, "kestrane", "kestrane.invalid", c.server), c.verdict)
        << c.target << " with " << c.server.value_or("no server");
  }
}

TEST(NavigationPolicyTest, OnlyWebAndMailAddressesOpenExternally) {
  for (const char* url : {"https://example.com/", "http://a.b/", "mailto:a@b.c"}) {
    EXPECT_TRUE(opens_externally(url)) << url;
  }
  // decide_navigation still answers open_external for tel: and file: addresses; this filter is
  // what keeps them from reaching another program.
  for (const char* url :
       {"tel:+1", "ftp://a/", "ws://a/", "file:///x", "javascript:alert(1)", ""}) {
    EXPECT_FALSE(opens_externally(url)) << url;
  }
}

using PanelNavigationTest = testing::AppFixture;

TEST_F(PanelNavigationTest, RefusedAddressesGoToTheDefaultProgramOnce) {
  app_state(shell).with([](AppState& s) { s.server = parse_server("http://127.0.0.1:8123"); });
  EXPECT_TRUE(allow_navigation(shell, "http://127.0.0.1:8123/lovelace"));
  EXPECT_FALSE(allow_navigation(shell, "http://127.0.0.1:9999/"));
  EXPECT_FALSE(allow_navigation(shell, "tel:+1"));
  // A new window is refused even for the server's own origin, and its address goes to the default
  // program, although allow_navigation would keep the same origin in the panel.
  refuse_new_window(shell, "http://127.0.0.1:8123/kestrane?app=1");
  // The allowed address and tel:+1 are both absent: the first stayed in the panel, the second
  // failed the scheme filter.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://127.0.0.1:9999/",
                                                    "http://127.0.0.1:8123/kestrane?app=1"}));
}

TEST_F(PanelNavigationTest, FailingOpenerWritesOneLine) {
  shell.opener_error = "no handler";
  ::testing::internal::CaptureStderr();
  // The navigation stays refused when the opener fails; the error is only logged.
  EXPECT_FALSE(allow_navigation(shell, "https://example.com/"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] could not open https://example.com/: no handler\n");
}

}  // namespace
}  // namespace kestrane
