/*
 * Creates, places, shows and hides the panel window. The window is found by its label at each use,
 * and a missing one is passed over. `panel_options` ties its events to the handlers that hide it,
 * follow its loading and judge its navigations. Calls share the AppState: it holds the tray icon's
 * place, the size and the opacity, whether the panel was shown for the settings window, and when
 * it last lost the focus.
 */
#include "src/lib/panel.h"

#include <chrono>
#include <utility>

#include "shell/opacity.h"
#include "src/lib/app_access.h"
#include "src/lib/navigation_policy.h"
#include "src/lib/panel_geometry.h"
#include "src/lib/reconnect.h"
#include "src/lib/settings_window.h"
#include "src/lib/window_labels.h"

namespace kestrane {
namespace {

// A click on the tray icon can itself take the focus from the panel and so hide it; without this
// pause the toggle that follows would open it again. With the focus lost at 0 ms, a toggle at 120
// ms does nothing and one at 400 ms shows the panel.
constexpr auto kToggleGuard = std::chrono::milliseconds(300);

shell::WindowOptions panel_options(shell::Shell& shell, const std::string& start_url) {
  shell::WindowOptions options;
  options.label = kPanelLabel;
  options.url = start_url;
  options.title = "Kestrane";
  options.logical_width = kCompactWidth;
  options.logical_height = kPanelHeight;
  options.resizable = false;
  // Starts hidden, because `show_panel` sets size, position and opacity before the window appears.
  options.visible = false;
  options.focused = false;
  options.decorations = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.shadow = true;
  options.transparent = false;
  // The event handlers hold the shell by reference, so it must outlive the window.
  options.events.close_requested = [&shell] { on_panel_close_requested(shell); };
  options.events.focus_lost = [&shell] { on_panel_focus_lost(shell); };
  options.events.load_started = [&shell](const std::string& url) {
    on_panel_load_started(shell, url);
  };
  options.events.load_committed = [&shell](const std::string& url) {
    on_panel_load_committed(shell, url);
  };
  options.events.load_failed = [&shell](const shell::LoadFailure& failure) {
    return on_panel_load_failed(shell, failure);
  };
  options.navigation = panel_navigation_handlers(shell);
  options.key_bindings = {settings_key_binding(shell)};
  return options;
}

}  // namespace

bool create_panel(shell::Shell& shell, const std::string& start_url) {
  return shell.create_window(panel_options(shell, start_url)) != nullptr;
}

void show_panel(shell::Shell& shell, bool focus) {
  shell::Window* panel = shell.find_window(kPanelLabel);
  if (!panel)
    return;

  // Copies the three values in one `with`, so they belong together and the window calls below run
  // outside it.
  const auto [tray_rect, wide, opacity] = app_state(shell).with([](AppState& s) {
    return std::tuple{s.tray_rect, s.wide, s.opacity};
  });

  std::optional<shell::Monitor> monitor;
  // The monitor under the tray icon comes first, then the one the panel is on, then the primary
  // one; each is asked for only if the one before gave nothing.
  if (tray_rect) {
    const auto centre = tray_centre(*tray_rect);
    monitor = shell.monitor_at(centre.x, centre.y);
  }
  if (!monitor)
    monitor = panel->current_monitor();
  if (!monitor)
    monitor = shell.primary_monitor();

  if (monitor) {
    const PanelPlacement placement = place_panel(tray_rect, *monitor, wide);
    panel->set_size(placement.size);
    panel->set_position(placement.position);
  } else {
    // With no monitor there is nothing to place the panel against, so it keeps its position and
    // gets its full logical size.
    panel->set_logical_size(wide ? kWideWidth : kCompactWidth, kPanelHeight);
  }
  panel->set_opacity(static_cast<double>(shell::opacity_alpha(opacity)) / 255.0);

  // A change made in the settings window shows beside it, below it: the user goes on there.
  shell::Window* settings = focus ? nullptr : shell.find_window(kSettingsLabel);
  // A settings window that is hidden, or whose visibility is unknown, counts as absent.
  if (settings && !settings->is_visible().value_or(false))
    settings = nullptr;
  // Written at every showing, so that opening the panel with the focus clears an earlier mark;
  // otherwise leaving the settings window would hide a panel the user had opened.
  app_state(shell).with([&](AppState& s) { s.shown_for_settings = settings != nullptr; });
  if (focus) {
    panel->show();
    panel->focus();
  } else if (settings) {
    panel->show_without_focus_below(*settings);
  } else {
    panel->show_without_focus();
  }
  // A user who opens the panel on the failure page wants the dashboard now, not at the next
  // step of the schedule.
  retry_dashboard_now(shell, false);
}

void hide_panel(shell::Shell& shell) {
  app_state(shell).with([](AppState& s) { s.shown_for_settings = false; });
  if (shell::Window* panel = shell.find_window(kPanelLabel))
    panel->hide();
}

void hide_panel_shown_for_settings(shell::Shell& shell) {
  // Reads and clears the mark in one step, so a second call does nothing, and leaves `with` before
  // `hide_panel` enters it again.
  const bool shown_for_settings =
      app_state(shell).with([](AppState& s) { return std::exchange(s.shown_for_settings, false); });
  if (shown_for_settings)
    hide_panel(shell);
}

void toggle_panel(shell::Shell& shell) {
  if (shell::Window* panel = shell.find_window(kPanelLabel)) {
    // A panel that is visible but not focused is not hidden: it goes on to `show_panel` and gets
    // the focus. An unknown state counts as no.
    if (panel->is_visible().value_or(false) && panel->is_focused().value_or(false)) {
      panel->hide();
      return;
    }
  }
  const auto hidden_at = app_state(shell).with([](AppState& s) { return s.hidden_at; });
  if (hidden_at && std::chrono::steady_clock::now() - *hidden_at < kToggleGuard)
    return;
  show_panel(shell, true);
}

void on_panel_close_requested(shell::Shell& shell) {
  hide_panel(shell);
}

void on_panel_focus_lost(shell::Shell& shell) {
  hide_panel(shell);
  // `hide_panel` does not record the time itself; only a loss of focus starts the pause that
  // `toggle_panel` keeps. The steady clock is not moved by changes to the system time.
  app_state(shell).with([](AppState& s) { s.hidden_at = std::chrono::steady_clock::now(); });
}

}  // namespace kestrane
