#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/outcome.h"
#include "shell/win32/main_thread.h"
#include "shell/window_shell.h"

namespace kestrane::shell::win32 {

// System-wide key combinations through RegisterHotKey on the main thread's message window.
// Windows reports presses only; a held key does not repeat them.
class HotKeys {
 public:
  explicit HotKeys(MainThread& main);
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // The error text when the combination does not parse or another program holds it.
  [[nodiscard]] Outcome add(const std::string& accelerator,
                            std::function<void(const ShortcutReport&)> handler);

 private:
  MainThread& main_;
  std::map<int, std::function<void(const ShortcutReport&)>> handlers_;
  int next_id_ = 1;
};

}  // namespace kestrane::shell::win32
