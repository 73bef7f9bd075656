/*
 * Checks that a portal object path takes the caller's unique bus name without its colon and with
 * underscores for dots, as 1_42 for :1.42.
 */
#include "shell/support/portal_request.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

TEST(PortalRequestTest, PathsFollowTheCallersUniqueName) {
  EXPECT_EQ(portal_object_path("request", ":1.42", "kestrane_1"),
            "/org/freedesktop/portal/desktop/request/1_42/kestrane_1");
  EXPECT_EQ(portal_object_path("session", ":1.7.3", "kestrane_2"),
            "/org/freedesktop/portal/desktop/session/1_7_3/kestrane_2");
}

}  // namespace
}  // namespace kestrane::shell
