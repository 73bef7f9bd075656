/*
 * Decodes tray notifications into clicks and menu openings, and works out the icon's rectangle.
 * The decoder remembers per button that a release was just reported, so that the notification
 * following it does not count twice. It therefore needs one icon's notifications in the order they
 * arrive.
 */
#include "shell/windows/tray_callback.h"

#include <utility>

namespace kestrane::shell::windows {

TrayAction TrayCallbackDecoder::decode(std::uint32_t notification) {
  using Button = TrayClick::Button;
  switch (notification) {
    case kLeftDown:
      // Drops a mark left by a release that no selection followed; it would swallow the next
      // selection.
      left_released_ = false;
      return {Button::left, true, false};
    case kLeftUp:
      left_released_ = true;
      return {Button::left, false, false};
    case kSelect:
    case kKeySelect:
      if (std::exchange(left_released_, false))
        return {};
      return {Button::left, false, false};
    case kRightDown:
      right_released_ = false;
      return {Button::right, true, false};
    case kRightUp:
      right_released_ = true;
      return {Button::right, false, false};
    case kContextMenu:
      // The menu opens either way; after a reported release only the button is left out.
      if (std::exchange(right_released_, false))
        return {std::nullopt, false, true};
      return {Button::right, false, true};
    case kMiddleDown:
      return {Button::middle, true, false};
    case kMiddleUp:
      return {Button::middle, false, false};
    default:
      return {};
  }
}

Rect tray_icon_rect(const std::optional<ScreenRect>& reported, std::int32_t click_x,
                    std::int32_t click_y) {
  if (reported && reported->right > reported->left && reported->bottom > reported->top) {
    return {static_cast<double>(reported->left), static_cast<double>(reported->top),
            static_cast<double>(reported->right) - reported->left,
            static_cast<double>(reported->bottom) - reported->top};
  }
  return {static_cast<double>(click_x), static_cast<double>(click_y), 0, 0};
}

}  // namespace kestrane::shell::windows
