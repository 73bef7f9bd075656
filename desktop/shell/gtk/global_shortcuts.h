#pragma once

#include <memory>
#include <vector>

#include "shell/gtk/portal_shortcut.h"
#include "shell/gtk/x11_shortcut.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// The system-wide shortcuts: through the desktop portal where it has GlobalShortcuts (on Wayland
// desktops an X grab sees keys only while an X window has the focus), through X key grabs
// otherwise. The grab holds the keys from the start until the portal takes them over, and again
// when the portal refuses or fails. Main thread only.
class GlobalShortcuts {
 public:
  GlobalShortcuts() = default;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  void add(ShortcutRequest request);

 private:
  struct Entry {
    ShortcutRequest request;
    bool grabbed = false;
    std::string grab_error;
    std::unique_ptr<PortalShortcut> portal;
  };

  void grab(Entry& entry);
  void release_grab(Entry& entry);
  // Back to the grab after the portal: its failure is told only when the grab fails too.
  void fall_back(Entry& entry);

  X11Shortcuts grabs_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace kestrane::shell::gtk
