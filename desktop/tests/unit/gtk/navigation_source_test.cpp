/*
 * Checks how a navigation is attributed to the window or possibly to a frame, and the two address
 * helpers for origins and for what a frame may load. The attribution combines the user gesture,
 * the redirect flag and the referrer's origin compared with that of the shown page.
 */
#include "shell/gtk/navigation_source.h"

#include <gtest/gtest.h>

namespace kestrane::shell::gtk {
namespace {

constexpr char kDashboard[] = "http://192.168.1.20:8123/kestrane?app=1";

// The window is named only for a user gesture that is no redirect and whose referrer is absent or
// of the dashboard's origin. Scheme, host and port all count, so port 8124 or https on the same
// host gives maybe_frame. The path does not count, so a full referrer still matches.
TEST(NavigationSourceTest, OnlyTheUsersOwnActionsOnTheShownPageAreTheWindows) {
  const struct {
    const char* name;
    bool user_gesture;
    bool redirect;
    std::optional<std::string> referrer;
    NavigationSource source;
  } cases[] = {
      {"click on the dashboard", true, false, "http://192.168.1.20:8123/",
       NavigationSource::window},
      {"click, full referrer", true, false, "http://192.168.1.20:8123/lovelace/0",
       NavigationSource::window},
      {"click on a page asking for no referrer", true, false, std::nullopt,
       NavigationSource::window},
      {"click inside a frame of another origin", true, false, "http://127.0.0.1:8080/card",
       NavigationSource::maybe_frame},
      {"click inside a frame, other port", true, false, "http://192.168.1.20:8124/",
       NavigationSource::maybe_frame},
      {"click inside a frame, other scheme", true, false, "https://192.168.1.20:8123/",
       NavigationSource::maybe_frame},
      {"a frame's first load", false, false, "http://192.168.1.20:8123/",
       NavigationSource::maybe_frame},
      {"the application's own load", false, false, std::nullopt, NavigationSource::maybe_frame},
      {"a redirect of a click", true, true, "http://192.168.1.20:8123/",
       NavigationSource::maybe_frame},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_source(c.user_gesture, c.redirect, c.referrer, kDashboard), c.source)
        << c.name;
  }
}

// With an empty page address there is no origin for the referrer to equal, so even a real click
// falls to maybe_frame.
TEST(NavigationSourceTest, AClickWhileNoPageIsShownIsAFramesAtMost) {
  EXPECT_EQ(navigation_source(true, false, "http://192.168.1.20:8123/", ""),
            NavigationSource::maybe_frame);
}

// An origin is scheme, host and any port given, with path, query and fragment cut off. Addresses
// without a host part, such as mailto: and about:blank, have none.
TEST(NavigationSourceTest, OriginsOfAddresses) {
  const struct {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"http://192.168.1.20:8123/kestrane?app=1", "http://192.168.1.20:8123"},
      {"https://ha.example.org/a#b", "https://ha.example.org"},
      {"kestrane://kestrane.invalid/setup.html", "kestrane://kestrane.invalid"},
      {"mailto:someone@example.com", std::nullopt},
      {"about:blank", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(address_origin(c.url), c.origin) << c.url;
}

// The scheme decides, whatever its case, as the upper-case HTTPS row shows. Schemes meant for
// other programs, file: and ftp:, and an empty address are turned down.
TEST(NavigationSourceTest, FramesLoadPagesButNoMailPhoneOrFile) {
  const struct {
    const char* url;
    bool loads;
  } cases[] = {
      {"http://127.0.0.1:8080/card", true},
      {"HTTPS://cam.example.org/live", true},
      {"data:text/html,hi", true},
      {"blob:http://127.0.0.1:8080/1", true},
      {"about:blank", true},
      {"kestrane://kestrane.invalid/setup.html", true},
      {"mailto:someone@example.com", false},
      {"tel:+123", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loads_in_frame(c.url), c.loads) << c.url;
}

}  // namespace
}  // namespace kestrane::shell::gtk
