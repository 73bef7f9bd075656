#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/outcome.h"
#include "shell/win32/handles.h"
#include "shell/win32/window_class.h"
#include "shell/window_shell.h"
#include "shell/windows/tray_callback.h"

namespace kestrane::shell::win32 {

// The notification-area icon and the pop-up menus it opens, owned by a hidden top-level window
// (which also hears that a restarted taskbar wants the icon again).
class Win32Tray final : public MessageTarget {
 public:
  Win32Tray();
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  std::optional<MenuHandle> create_menu(const std::vector<MenuItem>& items);
  [[nodiscard]] Outcome create_tray(TrayOptions options);
  bool insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item);

  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool add_icon();
  void on_notification(UINT notification, POINT anchor);
  void show_menu(POINT anchor);
  // Where the icon is, as the application records it (see tray_icon_rect).
  Rect icon_rect(POINT anchor) const;
  bool insert_item(HMENU menu, UINT position, const MenuItem& item);

  UniqueWindow owner_;
  UINT taskbar_created_ = 0;
  std::map<std::uint64_t, UniqueMenu> menus_;
  std::uint64_t next_menu_ = 1;
  std::map<UINT, std::string> command_ids_;  // menu command number -> the entry's id
  UINT next_command_ = 1;
  TrayOptions options_;
  UniqueIcon icon_;
  bool shown_ = false;
  windows::TrayCallbackDecoder decoder_;
};

// The icon from PNG bytes; the image nearest the size wins among several.
UniqueIcon icon_from_png(const std::string& png, int size);

}  // namespace kestrane::shell::win32
