/*
 * Keeps one notification-area icon and its pop-up menus, with a hidden window receiving the
 * shell's messages. create_tray picks an image and add_icon registers it; clicks then arrive in
 * handle_message, pass through on_notification and the decoder, and end in the clicked callback,
 * in show_menu, or in both. Menus come from create_menu, and show_menu finds the one named in the
 * tray options by its number. A choice is traced to the entry's id through command_ids_, which the
 * menus share. Callbacks run from copies, so one that replaces the options does not destroy itself
 * while running.
 */
#include "shell/win32/win32_tray.h"
#include "shell/utf16.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cstring>
#include <utility>

#include "shell/support/accelerator.h"
#include "shell/win32/monitors.h"
#include "shell/win32/system_error.h"
#include "shell/windows/hot_key.h"

namespace kestrane::shell::win32 {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kTrayCallback = WM_APP + 2;

// The shell knows the icon by this window and number together, so adding, versioning and deleting
// must start from the same pair.
NOTIFYICONDATAW icon_data(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = kIconId;
  return data;
}

// A menu takes "&" as the mark of the next letter's shortcut; ours are plain texts.
std::wstring menu_text(const MenuItem& item) {
  // "Save & Exit" becomes "Save && Exit", which the menu draws with a single ampersand.
  std::wstring text;
  for (const wchar_t c : to_utf16(item.text)) {
    text += c;
    if (c == L'&')
      text += L'&';
  }
  // Text after a tab is drawn in the menu's shortcut column; it is a label and binds no key.
  if (const auto accelerator = parse_accelerator(item.accelerator))
    text += L"\t" + to_utf16(windows::accelerator_label(*accelerator));
  return text;
}

// The PNG whose size is nearest the wanted one, read from its IHDR chunk.
int png_width(const std::string& png) {
  // An 8-byte signature, a 4-byte length and a 4-byte chunk type come first, so the width is the
  // big-endian number in bytes 16 to 19: 0, 0, 1, 0 gives 256. Shorter data counts as width 0, too
  // small to be picked among the sized images.
  if (png.size() < 24)
    return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
  return static_cast<int>((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19));
}

}  // namespace

UniqueIcon icon_from_png(const std::string& png, int size) {
  if (png.empty())
    return nullptr;
  // Since Windows Vista an icon resource may be a PNG image.
  std::string bytes = png;
  return UniqueIcon(::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(bytes.data()),
                                               static_cast<DWORD>(bytes.size()), TRUE, 0x00030000,
                                               size, size, LR_DEFAULTCOLOR));
}

// TaskbarCreated is broadcast to top-level windows, so a message-only window would not hear it;
// the tool-window style keeps this one off the taskbar.
Win32Tray::Win32Tray()
    : owner_(create_target_window(WindowKind::hidden, *this, WS_POPUP, WS_EX_TOOLWINDOW, L"", 0, 0,
                                  0, 0)),
      taskbar_created_(::RegisterWindowMessageW(L"TaskbarCreated")) {}

// The icon is deleted while its window still exists. Clearing the user data then keeps the
// window's last messages away from a half-destroyed object.
Win32Tray::~Win32Tray() {
  if (shown_) {
    NOTIFYICONDATAW data = icon_data(owner_.get());
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (owner_)
    ::SetWindowLongPtrW(owner_.get(), GWLP_USERDATA, 0);
}

bool Win32Tray::insert_item(HMENU menu, UINT position, const MenuItem& item) {
  if (item.separator)
    return ::InsertMenuW(menu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr) != FALSE;
  // Numbers start at 1 and run on across menus, because TrackPopupMenuEx returns 0 when nothing
  // was chosen.
  const UINT command = next_command_++;
  command_ids_[command] = item.id;
  const std::wstring text = menu_text(item);
  const UINT flags = MF_BYPOSITION | MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
  return ::InsertMenuW(menu, position, flags, command, text.c_str()) != FALSE;
}

std::optional<MenuHandle> Win32Tray::create_menu(const std::vector<MenuItem>& items) {
  UniqueMenu menu(::CreatePopupMenu());
  if (!menu)
    return std::nullopt;
  for (const auto& item : items) {
    // Position -1 appends, which keeps the entries in the order given.
    if (!insert_item(menu.get(), static_cast<UINT>(-1), item))
      return std::nullopt;
  }
  const std::uint64_t id = next_menu_++;
  menus_[id] = std::move(menu);
  return MenuHandle{id};
}

bool Win32Tray::insert_menu_item(MenuHandle menu, std::size_t index, const MenuItem& item) {
  const auto it = menus_.find(menu.id);
  if (it == menus_.end())
    return false;
  return insert_item(it->second.get(), static_cast<UINT>(index), item);
}

Outcome Win32Tray::create_tray(TrayOptions options) {
  if (!owner_)
    return std::unexpected("no window receives the tray icon's clicks");
  options_ = std::move(options);
  const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, window_dpi(owner_.get()));
  // The image nearest the tray's icon size, not below it when one is large enough.
  const std::string* chosen = &options_.png;
  // With a wanted size of 20, a default of 32 and sized images of 16, 24 and 48, the 16 is too
  // small, 24 replaces 32, and 48 loses to 24.
  for (const auto& sized : options_.sized_pngs) {
    const int width = png_width(sized);
    const int best = png_width(*chosen);
    if (width >= size && (best < size || width < best))
      chosen = &sized;
  }
  icon_ = icon_from_png(*chosen, size);
  if (!icon_)
    icon_ = icon_from_png(options_.png, size);
  if (!icon_)
    return std::unexpected("the tray image could not be read: " +
                           system_error_text(::GetLastError()));
  // A taskbar that is not up yet (early at login) takes the icon when it announces itself.
  if (!add_icon() && options_.no_tray) {
    const auto no_tray = options_.no_tray;
    no_tray();
  }
  return {};
}

bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data = icon_data(owner_.get());
  // Under version 4 the shell shows the standard tooltip only when NIF_SHOWTIP is set.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = icon_.get();
  // The text is cut one short of the buffer, leaving room for the terminator that the copy below
  // includes.
  const std::wstring tip = to_utf16(options_.tooltip).substr(0, std::size(data.szTip) - 1);
  std::memcpy(data.szTip, tip.c_str(), (tip.size() + 1) * sizeof(wchar_t));
  if (!::Shell_NotifyIconW(NIM_ADD, &data))
    return false;
  shown_ = true;
  // Version 4 names the event in the low word and gives the click's point.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

Rect Win32Tray::icon_rect(POINT anchor) const {
  NOTIFYICONIDENTIFIER identifier{};
  identifier.cbSize = sizeof(identifier);
  identifier.hWnd = owner_.get();
  identifier.uID = kIconId;
  RECT rect{};
  std::optional<windows::ScreenRect> reported;
  if (SUCCEEDED(::Shell_NotifyIconGetRect(&identifier, &rect)))
    reported = windows::ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
  return windows::tray_icon_rect(reported, anchor.x, anchor.y);
}

void Win32Tray::on_notification(UINT notification, POINT anchor) {
  const windows::TrayAction action = decoder_.decode(notification);
  if (action.button && options_.clicked) {
    const TrayClick click{*action.button, action.pressed, icon_rect(anchor)};
    const auto clicked = options_.clicked;
    clicked(click);
  }
  if (action.open_menu)
    show_menu(anchor);
}

// TrackPopupMenuEx returns once the menu is closed and, with TPM_RETURNCMD, hands back the chosen
// number instead of sending WM_COMMAND. The WM_NULL posted afterwards forces a task switch,
// without which the next menu may close at once.
void Win32Tray::show_menu(POINT anchor) {
  const auto it = menus_.find(options_.menu.id);
  if (it == menus_.end())
    return;
  // Without the foreground the menu would not close when the user clicks elsewhere.
  ::SetForegroundWindow(owner_.get());
  const UINT alignment = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
      it->second.get(),
      TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | alignment | TPM_BOTTOMALIGN, anchor.x,
      anchor.y, owner_.get(), nullptr));
  ::PostMessageW(owner_.get(), WM_NULL, 0, 0);
  if (command == 0)
    return;
  const auto id = command_ids_.find(command);
  if (id != command_ids_.end() && options_.menu_activated) {
    const auto activated = options_.menu_activated;
    activated(id->second);
  }
}

LRESULT Win32Tray::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Version 4 packs the icon's number into the high word of lparam and the screen point into
  // wparam.
  if (message == kTrayCallback && HIWORD(lparam) == kIconId) {
    on_notification(LOWORD(lparam), POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0 && icon_) {
    // A restarted taskbar knows no icons.
    shown_ = false;
    // shown_ turns true again only if this succeeds, so the destructor deletes no icon the new
    // taskbar never took.
    add_icon();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestrane::shell::win32
