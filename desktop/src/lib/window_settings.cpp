#include "src/lib/window_settings.h"

#include "shell/settings_store.h"
#include "src/lib/app_access.h"
#include "src/lib/panel.h"
#include "src/lib/server_address.h"
#include "src/lib/settings_rules.h"
#include "src/lib/settings_window.h"
#include "src/lib/start_page.h"

namespace kestrane {

void set_window(shell::Shell& shell, std::optional<bool> wide, std::optional<double> opacity,
                std::function<void()> saved) {
  const auto [now_wide, now_opacity] = app_state(shell).with([&](AppState& s) {
    if (wide)
      s.wide = *wide;
    if (opacity)
      s.opacity = shell::clamp_opacity(*opacity);
    return std::pair{s.wide, s.opacity};
  });
  shell::SettingsStore* store = shell.settings().settings();
  if (store) {
    store->set("size", size_text(now_wide));
    store->set("opacity", now_opacity);
  }
  show_panel(shell, false);
  // A save waits for the disk; the main thread does not.
  shell.runtime().spawn([store, saved = std::move(saved)] {
    // A settings file that cannot be written is not reported: the choice still holds for this
    // session, and the next save writes it again.
    if (store)
      static_cast<void>(store->save());
    saved();
  });
}

void change_server(shell::Shell& shell) {
  navigate_panel(shell, local_page_url("setup.html"));
  close_settings(shell);
  shell.run_on_main([&shell] { show_panel(shell, true); });
}

}  // namespace kestrane
