#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/outcome.h"
#include "shell/window_shell.h"

union _XEvent;

namespace kestrane::shell::gtk {

// System-wide key combinations through passive key grabs on the X root window. A grab follows
// the keymap: when a layout switch or another keyboard moves the key, the grab moves with it.
class X11Shortcuts {
 public:
  X11Shortcuts() = default;
  ~X11Shortcuts();
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  // The error text when the combination cannot be grabbed (another client holds it). `lost` is
  // told when a keymap change moved the key and the grab could not follow it.
  [[nodiscard]] Outcome add(const std::string& accelerator,
                            std::function<void(const ShortcutReport&)> handler,
                            std::function<void(const std::string& error)> lost);
  // Lets go of the combination's grab; nothing for a combination not held.
  void remove(const std::string& accelerator);

 private:
  struct Binding {
    std::string accelerator;
    unsigned long keysym;
    unsigned keycode;
    unsigned modifiers;
    std::function<void(const ShortcutReport&)> handler;
    std::function<void(const std::string&)> lost;
    // A held key repeats its presses; only the first one after a release is reported.
    bool held = false;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  bool handle_key(const _XEvent& event);
  void follow_keymap();
  void start_filtering();

  std::vector<Binding> bindings_;
  bool filtering_ = false;
  int xkb_event_ = -1;  // the X event type of XKB's events; -1 without the extension
};

}  // namespace kestrane::shell::gtk
