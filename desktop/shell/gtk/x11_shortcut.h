#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/outcome.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// System-wide key combinations through passive key grabs on the X root window.
class X11Shortcuts {
 public:
  X11Shortcuts() = default;
  ~X11Shortcuts();
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  // The error text when the combination cannot be grabbed (another client holds it).
  [[nodiscard]] Outcome add(const std::string& accelerator,
                            std::function<void(const ShortcutReport&)> handler);

 private:
  struct Binding {
    unsigned keycode;
    unsigned modifiers;
    std::function<void(const ShortcutReport&)> handler;
    // A held key repeats its presses; only the first one after a release is reported.
    bool held = false;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);

  std::vector<Binding> bindings_;
  bool filtering_ = false;
};

}  // namespace kestrane::shell::gtk
