#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/support/work_area_fit.h"

namespace kestrane::shell {

// Sway's IPC (the i3 protocol): each message is "i3-ipc", its payload's length and its type, both
// 32-bit in the machine's byte order, then the payload.
inline constexpr std::size_t kSwayHeaderSize = 14;
inline constexpr std::uint32_t kSwayRunCommand = 0;
inline constexpr std::uint32_t kSwayGetWorkspaces = 1;
inline constexpr std::uint32_t kSwaySubscribe = 2;
inline constexpr std::uint32_t kSwayGetOutputs = 3;
inline constexpr std::uint32_t kSwayWindowEvent = 0x80000003;
// Larger payloads are taken for a broken stream: events about one window are a few kilobytes.
inline constexpr std::uint32_t kSwayMaxPayload = 1 << 20;

struct SwayHeader {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};

std::string sway_message(std::uint32_t type, std::string_view payload);

// The header at the start of bytes; none when they are too short, lack the magic or announce a
// payload larger than kSwayMaxPayload.
std::optional<SwayHeader> sway_header(std::string_view bytes);

// A window event's change ("new", "close", "focus"...) and the container it is about, for X
// clients only (the container's X window id).
struct SwayWindowChange {
  std::string change;
  std::int64_t container = 0;
  std::uint32_t x11_window = 0;
};
std::optional<SwayWindowChange> sway_x11_window_change(std::string_view payload);

// The area of the workspace shown on the output whose rectangle is `output` (the output less
// its bars), from the answers to GET_OUTPUTS and GET_WORKSPACES; none when no active output has
// that rectangle or none of its workspaces shows.
std::optional<Area> sway_workspace_area(std::string_view outputs, std::string_view workspaces,
                                        const Area& output);

// The command that puts a floating container's top-left corner at (x, y) of the layout.
std::string sway_move_command(std::int64_t container, std::int32_t x, std::int32_t y);

}  // namespace kestrane::shell
