/*
 * Ownership passes from one object to another by leaving INVALID_HANDLE_VALUE behind, so the
 * destructor, move assignment and close_checked can each close without a handle being closed
 * twice.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace kestrane::shell {

// Owns one kernel handle (a file, an event, a process) and closes it.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test a self-move would close the handle and keep nothing.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  // Win32 calls differ in how they report failure: CreateFileW returns INVALID_HANDLE_VALUE,
  // CreateEventW null. Both count as empty.
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  // Closes now and reports whether the close succeeded.
  bool close_checked() {
    // Given up before the close, so the destructor does not try again even when closing fails.
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::CloseHandle(handle) != 0;
  }

 private:
  void reset() {
    if (*this) {
      ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kestrane::shell
