#pragma once

#include <cstdint>
#include <optional>

#include "shell/window_shell.h"

namespace kestrane::shell::windows {

// Notification codes a tray icon of NOTIFYICON_VERSION_4 sends in the low word of its callback's
// lParam.
inline constexpr std::uint32_t kLeftDown = 0x0201;     // WM_LBUTTONDOWN
inline constexpr std::uint32_t kLeftUp = 0x0202;       // WM_LBUTTONUP
inline constexpr std::uint32_t kRightDown = 0x0204;    // WM_RBUTTONDOWN
inline constexpr std::uint32_t kRightUp = 0x0205;      // WM_RBUTTONUP
inline constexpr std::uint32_t kMiddleDown = 0x0207;   // WM_MBUTTONDOWN
inline constexpr std::uint32_t kMiddleUp = 0x0208;     // WM_MBUTTONUP
inline constexpr std::uint32_t kContextMenu = 0x007B;  // WM_CONTEXTMENU
inline constexpr std::uint32_t kSelect = 0x0400;       // NIN_SELECT
inline constexpr std::uint32_t kKeySelect = 0x0401;    // NIN_KEYSELECT

// What one tray notification means for the application: a click to report (with the button and
// whether it is the press or the release), and whether the menu opens.
struct TrayAction {
  std::optional<TrayClick::Button> button;
  bool pressed = false;
  bool open_menu = false;
  friend bool operator==(const TrayAction&, const TrayAction&) = default;
};

// Turns the notifications of one icon into clicks. A left click sends its button's release and
// then NIN_SELECT, a right click its release and then WM_CONTEXTMENU; a selection by keyboard,
// or a tray that sends only the second of the two, still counts as one release.
class TrayCallbackDecoder {
 public:
  TrayAction decode(std::uint32_t notification);

 private:
  bool left_released_ = false;
  bool right_released_ = false;
};

// The icon's rectangle as the application records it: the one the system reports, or where it
// cannot tell (Shell_NotifyIconGetRect fails), an empty rectangle at the click's point, so that
// the panel goes to the work area of the monitor that was clicked on.
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
Rect tray_icon_rect(const std::optional<ScreenRect>& reported, std::int32_t click_x,
                    std::int32_t click_y);

}  // namespace kestrane::shell::windows
