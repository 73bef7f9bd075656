/*
 * Checks who may load a local page and who may call the bridge, and then what the bridge accepts
 * as a message. The decisions are plain functions over values, so no web view is needed. On the
 * bridge's side the caller is judged first by may_reach_bridge, the body's type by
 * bridge_body_readable, and the text by parse_bridge_message.
 */
#include "shell/support/local_requests.h"

#include <gtest/gtest.h>

#include "shell/support/bridge_dispatch.h"

namespace kestrane::shell {
namespace {

constexpr const char* kSetup = "kestrane://kestrane.invalid/setup.html";
constexpr const char* kDashboard = "http://127.0.0.1:8123/kestrane?app=1";

// The two permissions are independent. The dashboard may navigate to a local page and still gets
// no bridge, while an opaque origin on the setup page keeps the bridge but gets no page. An origin
// that is not the local one outweighs the document flag: the XHR posing as a document load differs
// from the allowed navigation only in its origin.
TEST(LocalRequestsTest, RemoteContentGetsNoPageAndNoBridge) {
  struct Case {
    const char* name;
    // In order: whether the web view belongs to a window of ours, the request's origin if it has
    // one, the address of the page shown, and whether this is a document load.
    LocalRequest request;
    bool page;
    bool bridge;
  };
  const std::string local = "kestrane://kestrane.invalid";
  const Case cases[] = {
      {"the app loads its page", {true, std::nullopt, kSetup, true}, true, true},
      {"a local page's stylesheet", {true, std::nullopt, kSetup, false}, true, true},
      {"a local page's module, with its origin", {true, local, kSetup, false}, true, true},
      {"the dashboard navigates to a local page",
       {true, std::nullopt, kDashboard, true},
       true,
       false},
      {"the dashboard's image or no-cors fetch",
       {true, std::nullopt, kDashboard, false},
       false,
       false},
      {"the dashboard's synchronous XHR",
       {true, "http://127.0.0.1:8123", kDashboard, false},
       false,
       false},
      {"a synchronous XHR naming itself a document load",
       {true, "http://127.0.0.1:8123", kDashboard, true},
       false,
       false},
      {"an opaque origin", {true, "null", kSetup, false}, false, true},
      {"a web view of no window of ours", {false, std::nullopt, kSetup, true}, false, false},
      {"a look-alike host",
       {true, std::nullopt, "kestrane://kestrane.invalid.evil/x", false},
       false,
       false},
      {"a user name before the host",
       {true, std::nullopt, "kestrane://kestrane.invalid@evil/", false},
       false,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serves_local_page(c.request), c.page) << c.name;
    EXPECT_EQ(may_reach_bridge(c.request), c.bridge) << c.name;
  }
}

TEST(LocalRequestsTest, OnlyAScriptsTextBodyIsRead) {
  // The comparison is case-sensitive: the same type with `utf-8` in lower case is refused below,
  // which is what tells a script's string from a Blob.
  EXPECT_TRUE(bridge_body_readable("text/plain;charset=UTF-8"));
  // A Blob of that type (lowercased by the engine), form data, search parameters, and blobs or
  // buffers without a type.
  for (const auto& type :
       {std::optional<std::string_view>("text/plain;charset=utf-8"),
        std::optional<std::string_view>("multipart/form-data; boundary=----x"),
        std::optional<std::string_view>("application/x-www-form-urlencoded;charset=UTF-8"),
        std::optional<std::string_view>("application/json"), std::optional<std::string_view>()}) {
    EXPECT_FALSE(bridge_body_readable(type)) << type.value_or("(none)");
  }
}

TEST(BridgeMessageTest, ParsesCommandAndArgumentsOrNothing) {
  const auto call = parse_bridge_message(R"({"command":"set_window","args":{"size":"wide"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "set_window");
  EXPECT_EQ(call->args, (nlohmann::json{{"size", "wide"}}));
  // Missing arguments become a JSON null, which compares equal to nullptr; the message is still
  // accepted.
  EXPECT_EQ(parse_bridge_message(R"({"command":"get_server"})")->args, nullptr);

  // The brackets balance and the command is a string, so only the nesting of 10000 arrays can get
  // this body refused.
  const std::string deep = R"({"command":"get_server","args":)" + std::string(10000, '[') +
                           std::string(10000, ']') + "}";
  for (const std::string& body :
       {std::string(), std::string("[]"), std::string("{\"args\":{}}"),
        std::string(R"({"command":5})"), std::string("{\"command\":"), deep}) {
    // The cut keeps a failure message short, since the nested body is over 20000 characters long.
    EXPECT_FALSE(parse_bridge_message(body)) << body.substr(0, 40);
  }
}

}  // namespace
}  // namespace kestrane::shell
