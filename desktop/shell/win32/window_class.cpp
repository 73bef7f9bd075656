/*
 * Registers the window classes and connects each window made here to the C++ object that answers
 * its messages. create_target_window passes the object as the creation parameter;
 * target_window_proc stores it in the window's user data on WM_NCCREATE and forwards messages to
 * it from then on. The object must outlive the window or clear that user data first, after which
 * messages get the default handling.
 */
#include "shell/win32/window_class.h"

#include "shell/win32/resource_ids.h"

namespace kestrane::shell::win32 {
namespace {

LRESULT CALLBACK target_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that precede WM_NCCREATE, such as WM_GETMINMAXINFO, find no target. The pointer is
  // read before WM_NCDESTROY clears it, so the target still receives that last message.
  auto* target = reinterpret_cast<MessageTarget*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY)
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (!target)
    return ::DefWindowProcW(window, message, wparam, lparam);
  return target->handle_message(window, message, wparam, lparam);
}

const wchar_t* class_name(WindowKind kind) {
  switch (kind) {
    case WindowKind::messages:
      return L"KestraneMessages";
    case WindowKind::hidden:
      return L"KestraneTrayOwner";
    case WindowKind::framed:
      return L"KestraneWindow";
    case WindowKind::panel:
      return L"KestranePanel";
  }
  return L"KestraneWindow";
}

// Every window's icon is the program's icon group at the system's standard icon size.
HICON program_icon(int metric_x, int metric_y) {
  const int width = ::GetSystemMetrics(metric_x);
  const int height = ::GetSystemMetrics(metric_y);
  // LR_SHARED leaves the icon with the system, so nobody here may destroy it. A metric of 0 falls
  // back to 32 pixels.
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconGroup), IMAGE_ICON,
                   width > 0 ? width : 32, height > 0 ? height : 32, LR_DEFAULTCOLOR | LR_SHARED));
}

ATOM register_kind(WindowKind kind) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = target_window_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name(kind);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  if (kind == WindowKind::framed || kind == WindowKind::panel) {
    window_class.hIcon = program_icon(SM_CXICON, SM_CYICON);
    window_class.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
    // A system color used as a class brush must be given as its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
  }
  if (kind == WindowKind::panel)
    window_class.style |= CS_DROPSHADOW;
  return ::RegisterClassExW(&window_class);
}

}  // namespace

UniqueWindow create_target_window(WindowKind kind, MessageTarget& target, DWORD style,
                                  DWORD extended_style, const wchar_t* title, int x, int y,
                                  int width, int height, HWND parent) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // The class is registered on the first window of its kind and found again by name for later
  // ones.
  if (!::GetClassInfoExW(::GetModuleHandleW(nullptr), class_name(kind), &existing) &&
      !register_kind(kind))
    return nullptr;
  if (kind == WindowKind::messages)
    parent = HWND_MESSAGE;
  // The pointer travels as void*, so it must be a MessageTarget* here just as it is read back;
  // Win32Window has two bases, and its own address could differ.
  return UniqueWindow(::CreateWindowExW(extended_style, class_name(kind), title, style, x, y, width,
                                        height, parent, nullptr, ::GetModuleHandleW(nullptr),
                                        &target));
}

}  // namespace kestrane::shell::win32
