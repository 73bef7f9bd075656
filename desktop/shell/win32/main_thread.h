#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "shell/win32/handles.h"
#include "shell/win32/window_class.h"
#include "shell/window_shell.h"

namespace kestrane::shell::win32 {

// The main thread's message-only window: work posted from any thread, timers, and the other
// messages a service of the shell asks it to pass on (hot keys).
class MainThread final : public MessageTarget {
 public:
  // On the main thread.
  MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool ready() const { return window_ != nullptr; }
  HWND window() const { return window_.get(); }

  // Any thread: runs the work on the main thread, in the order posted.
  void post(std::function<void()> work);
  // Main thread: runs the work once after the delay; a cancelled or finished timer is ignored.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work);
  void cancel_timer(TimerId timer);
  // Main thread: the message, when it reaches this window, goes to the handler.
  void on_message(UINT message, std::function<void(WPARAM, LPARAM)> handler);

  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void run_posted();

  UniqueWindow window_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  std::map<TimerId, std::function<void()>> timers_;
  TimerId next_timer_ = 1;
  std::map<UINT, std::function<void(WPARAM, LPARAM)>> handlers_;
};

}  // namespace kestrane::shell::win32
