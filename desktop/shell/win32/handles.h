/*
 * Ties each kind of Win32 object to the call that releases it, by way of std::unique_ptr and a
 * deleter without state. The element type is the handle type with its pointer taken off, so get()
 * returns the handle itself. A null handle never reaches the deleter, and ownership can be moved
 * but not copied.
 */
#pragma once

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <type_traits>

#include "shell/support/win32_handle.h"

namespace kestrane::shell::win32 {

// Owners of Win32 handles: each frees its handle with the function that belongs to its kind.
// Kernel handles (events, pipes, processes) are shell::UniqueHandle (shell/support/win32_handle.h).
using shell::UniqueHandle;

// DestroyWindow works only on the thread that created the window, so the owner has to be reset or
// destroyed there.
struct DestroyWindowDeleter {
  void operator()(HWND window) const { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, DestroyWindowDeleter>;

struct DestroyMenuDeleter {
  void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, DestroyMenuDeleter>;

// For icons the program created; a shared icon, such as one from LoadIcon, must not be put in
// here.
struct DestroyIconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconDeleter>;

struct RegCloseKeyDeleter {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegCloseKeyDeleter>;

// HGDIOBJ is an untyped pointer, so an HFONT converts to it. A font must be selected out of its
// device context before its owner goes.
struct DeleteObjectDeleter {
  void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, DeleteObjectDeleter>;

struct CoTaskMemFreeDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreeDeleter>;

}  // namespace kestrane::shell::win32
