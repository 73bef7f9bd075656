#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/win32/main_thread.h"

namespace kestrane::shell::win32 {

// Tells the main thread whenever an IP interface comes, goes or changes. The system calls from a
// thread of its own; the change is posted to the main thread.
class NetworkWatch {
 public:
  NetworkWatch(MainThread& main, std::function<void()> changed);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // From the system's thread.
  void notify();

 private:
  MainThread& main_;
  std::function<void()> changed_;
  HANDLE notification_ = nullptr;
};

}  // namespace kestrane::shell::win32
