/*
 * Checks what is sent to sway and read from it as plain strings, without a socket. A message is
 * framed and its header read back, window events and workspace lists are parsed, and a move
 * command is built. The reading functions return an empty optional for input that does not fit, so
 * a caller can skip it.
 */
#include "shell/support/sway_ipc.h"

#include <gtest/gtest.h>

namespace kestrane::shell {
namespace {

TEST(SwayIpcTest, MessageAndHeaderRoundTrip) {
  const std::string message = sway_message(kSwaySubscribe, R"(["window"])");
  // The payload ["window"] is 10 bytes long, and the header's length field counts the payload
  // alone.
  ASSERT_EQ(message.size(), kSwayHeaderSize + 10);
  EXPECT_EQ(message.substr(0, 6), "i3-ipc");
  const auto header = sway_header(message);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->length, 10u);
  EXPECT_EQ(header->type, kSwaySubscribe);
  EXPECT_EQ(message.substr(kSwayHeaderSize), R"(["window"])");
}

TEST(SwayIpcTest, RefusesHeadersThatAreNotSways) {
  // A proper "i3-ipc" followed by a handwritten length of 0x7fffffff, low byte first, about 2 GiB.
  // The explicit 8 keeps the zero bytes, at which a C string would end.
  const std::string too_long = sway_message(kSwayWindowEvent, "").substr(0, 6) +
                               std::string("\xff\xff\xff\x7f\x03\x00\x00\x80", 8);
  // Nothing at all, a header cut off after its first six bytes, a full-sized one with a wrong
  // letter, and the excessive length.
  const std::string cases[] = {"", "i3-ipc", "i3-ipX" + std::string(8, '\0'), too_long};
  for (const auto& bytes : cases)
    EXPECT_FALSE(sway_header(bytes)) << bytes.size() << " bytes";
}

TEST(SwayIpcTest, ReadsTheX11WindowOfAWindowEvent) {
  const auto change = sway_x11_window_change(
      R"({"change":"new","container":{"id":17,"type":"floating_con","window":4194307,"name":"Kestrane"}})");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->change, "new");
  EXPECT_EQ(change->container, 17);
  EXPECT_EQ(change->x11_window, 4194307u);

  // A native Wayland window has null here. Neither -1 nor 8589934592, which is 2 to the power 33,
  // fits an unsigned 32-bit window number; cutting the latter down would give 0. The last three
  // lack the container, are no object, or end too early.
  const char* not_x11[] = {
      R"({"change":"new","container":{"id":18,"window":null,"app_id":"foot"}})",
      R"({"change":"new","container":{"id":18}})",
      R"({"change":"new","container":{"id":18,"window":-1}})",
      R"({"change":"new","container":{"id":18,"window":8589934592}})",
      R"({"change":"new"})",
      R"(["new"])",
      "{\"change\":",
  };
  for (const char* payload : not_x11)
    EXPECT_FALSE(sway_x11_window_change(payload)) << payload;
}

TEST(SwayIpcTest, WorkspaceAreaOfTheOutputsShownWorkspace) {
  const char* outputs = R"([
    {"name":"DP-1","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}},
    {"name":"DP-2","active":true,"rect":{"x":1920,"y":0,"width":1280,"height":1024}},
    {"name":"DP-3","active":false,"rect":{"x":0,"y":0,"width":0,"height":0}}])";
  const char* workspaces = R"([
    {"name":"1","output":"DP-1","visible":false,"rect":{"x":0,"y":30,"width":1920,"height":1050}},
    {"name":"2","output":"DP-1","visible":true,"rect":{"x":0,"y":0,"width":1920,"height":1057}},
    {"name":"3","output":"DP-2","visible":true,"rect":{"x":1920,"y":0,"width":1280,"height":1024}}])";
  struct Case {
    const char* name;
    Area output;
    std::optional<Area> expected;
  };
  // The output is found by its rectangle, and its name then picks the visible workspace. For DP-1
  // that is workspace 2, 1057 high, not the hidden one of 1050.
  const Case cases[] = {
      {"the shown workspace, not the hidden one", {0, 0, 1920, 1080}, Area{0, 0, 1920, 1057}},
      {"another output", {1920, 0, 1280, 1024}, Area{1920, 0, 1280, 1024}},
      {"no output of that rectangle", {0, 0, 1280, 720}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sway_workspace_area(outputs, workspaces, c.output), c.expected) << c.name;

  const Area screen{0, 0, 1920, 1080};
  // An object instead of a list, broken JSON and a width that is text each give no area.
  EXPECT_FALSE(sway_workspace_area("{}", workspaces, screen));
  EXPECT_FALSE(sway_workspace_area(outputs, "[", screen));
  EXPECT_FALSE(sway_workspace_area(
      outputs,
      R"([{"output":"DP-1","visible":true,"rect":{"x":0,"y":0,"width":"wide","height":1}}])",
      screen));
}

TEST(SwayIpcTest, MoveCommandNamesTheContainer) {
  // 17 is a container number as read from a window event, not an X11 window, and a negative
  // coordinate keeps its sign.
  EXPECT_EQ(sway_move_command(17, 1468, -36), "[con_id=17] move absolute position 1468 px -36 px");
}

}  // namespace
}  // namespace kestrane::shell
