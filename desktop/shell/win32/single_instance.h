#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>

#include "shell/outcome.h"
#include "shell/win32/handles.h"
#include "shell/windows/instance_names.h"

namespace kestrane::shell::win32 {

// The running instance's side: it holds the named mutex and listens on the named pipe, where a
// second start tells it to come forward. The pipe's default security lets only this user (and
// the administrators) write to it, and it takes no remote clients.
class InstanceListener {
 public:
  // nullptr when another instance holds the mutex.
  static std::unique_ptr<InstanceListener> claim(const windows::InstanceNames& names);
  InstanceListener(UniqueHandle mutex, UniqueHandle pipe, UniqueHandle event);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Signalled when the pipe has news; the event loop waits on it with the window messages.
  HANDLE wake_event() const { return event_.get(); }
  // Called once the event is signalled: moves on, and calls second_launch when a second start
  // wrote its message.
  void on_signalled(const std::function<void()>& second_launch);

 private:
  void listen();
  void read();

  enum class State { idle, connecting, reading };
  UniqueHandle mutex_;
  UniqueHandle pipe_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  State state_ = State::idle;
  std::array<char, 64> message_{};
};

// The second start's side: tells the running instance to come forward, and lets it take the
// foreground. The error text when it cannot be reached.
[[nodiscard]] Outcome hand_over_to_running_instance(const windows::InstanceNames& names);

}  // namespace kestrane::shell::win32
