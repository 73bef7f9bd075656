/*
 * Keeps at most one settings window, found by its label: open_settings brings an existing one
 * forward and otherwise builds it. The window carries the key binding that leads back to
 * open_settings, so pressing the key there only focuses it again.
 */
#include "src/lib/settings_window.h"

#include "src/lib/panel.h"
#include "src/lib/server_address.h"
#include "src/lib/tray.h"
#include "src/lib/window_labels.h"

namespace kestrane {

void open_settings(shell::Shell& shell) {
  if (shell::Window* window = shell.find_window(kSettingsLabel)) {
    window->unminimize();
    window->show();
    window->focus();
    return;
  }
  shell::WindowOptions options;
  options.label = kSettingsLabel;
  options.url = local_page_url("settings.html");
  options.title = tray_texts(shell).settings_title;
  options.logical_width = 520;
  options.logical_height = 830;
  options.centered = true;
  // Small screens, and large scale factors, have less room than the page wants; it scrolls.
  options.fit_work_area = true;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  options.focused = true;
  options.key_bindings = {settings_key_binding(shell)};
  // Closing the window and moving to another application both end the panel's showing for
  // settings, so both events run the same call.
  options.events.closed = [&shell] { hide_panel_shown_for_settings(shell); };
  options.events.focus_left_application = [&shell] { hide_panel_shown_for_settings(shell); };
  if (shell::Window* window = shell.create_window(std::move(options)))
    window->focus();
}

shell::KeyBinding settings_key_binding(shell::Shell& shell) {
  return {kSettingsAccelerator, [&shell] { open_settings(shell); }};
}

void close_settings(shell::Shell& shell) {
  // The window is looked up inside the main-thread task, since it may have gone by the time the
  // task runs.
  shell.run_on_main([&shell] {
    if (shell::Window* window = shell.find_window(kSettingsLabel))
      window->close();
  });
}

}  // namespace kestrane
