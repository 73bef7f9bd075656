/*
 * Builds the tray icon with its menu and routes their events to the panel, the settings window and
 * the update service. build_tray stores the menu handle in the app state before it registers the
 * ready listener, because that listener reads the handle to insert the restart entry. Entries and
 * actions are tied together only by id strings, so an id given to a menu item must match a branch
 * of on_menu_activated.
 */
#include "src/lib/tray.h"

#include <vector>

#include "shell/diagnostics.h"
#include "shell/start_error.h"
#include "src/lib/app_access.h"
#include "src/lib/panel.h"
#include "src/lib/printable.h"
#include "src/lib/settings_window.h"
#include "src/lib/start_page.h"
#include "src/lib/tray_image.h"
#include "src/lib/update_service.h"

namespace kestrane {
namespace {

// The panel stays reachable without a tray: by the shortcut and by a second launch.
constexpr char kNoTrayEvent[] = "no system tray: the panel opens with Ctrl+Alt+H";

std::vector<shell::MenuItem> menu_items(const TrayTexts& texts) {
  shell::MenuItem separator;
  separator.separator = true;
  return {
      {kOpenEntryId, texts.open, "CommandOrControl+Alt+H"},
      {"reload", texts.reload, ""},
      separator,
      {"settings", texts.settings, kSettingsAccelerator},
      separator,
      {"quit", texts.quit, ""},
  };
}

// The restart entry and a separator at the top of the tray menu, once per process.
void add_update_entry(shell::Shell& shell, const std::string& version) {
  // The flag is tested and set within one call on the state, so a later ready update adds no
  // second entry.
  const auto menu = app_state(shell).with([](AppState& s) -> std::optional<shell::MenuHandle> {
    if (s.update_entry_added)
      return std::nullopt;
    s.update_entry_added = true;
    return s.tray_menu;
  });
  if (!menu)
    return;
  shell::MenuItem entry{"update", tray_texts(shell).update_prefix + " " + printable(version), ""};
  shell::MenuItem separator;
  separator.separator = true;
  // Inserting at 0 and then at 1 puts the separator below the restart entry and moves "open" down
  // to position 2.
  shell.insert_menu_item(*menu, 0, std::move(entry));
  shell.insert_menu_item(*menu, 1, std::move(separator));
}

}  // namespace

TrayTexts tray_texts(shell::Shell& shell) {
  return tray_texts_for(shell.preferred_languages());
}

void build_tray(shell::Shell& shell, const std::string& png) {
  const TrayTexts texts = tray_texts(shell);
  const auto menu = shell.create_menu(menu_items(texts));
  if (!menu)
    throw shell::StartError("the tray menu could not be created");

  shell::TrayOptions options;
  options.id = "kestrane";
  options.tooltip = "Kestrane";
  options.png = png;
  for (const auto sized :
       {tray_icon_png_16(), tray_icon_png_22(), tray_icon_png(), tray_icon_png_44(),
        tray_icon_png_48(), tray_icon_png_64(), tray_icon_png_96()}) {
    options.sized_pngs.emplace_back(sized);
  }
  options.menu = *menu;
  // The callbacks hold the shell by reference, so it must outlive the tray.
  options.clicked = [&shell](const shell::TrayClick& click) { on_tray_click(shell, click); };
  options.menu_activated = [&shell](const std::string& id) { on_menu_activated(shell, id); };
  options.no_tray = [] { shell::report_event(kNoTrayEvent); };
  if (const auto tray = shell.create_tray(std::move(options)); !tray) {
    throw shell::StartError("the tray icon could not be built: " + tray.error());
  }
  app_state(shell).with([&](AppState& s) { s.tray_menu = *menu; });
  on_update_ready(shell,
                  [&shell](const std::string& version) { add_update_entry(shell, version); });
}

void on_tray_click(shell::Shell& shell, const shell::TrayClick& click) {
  // The icon's rectangle is stored for presses and releases of any button, and before the toggle.
  // Only the left button's release toggles: acting on the press as well would open the panel and
  // close it again in one click.
  app_state(shell).with([&](AppState& s) { s.tray_rect = click.icon; });
  if (click.button == shell::TrayClick::Button::left && !click.pressed)
    toggle_panel(shell);
}

void on_menu_activated(shell::Shell& shell, const std::string& id) {
  if (id == kOpenEntryId) {
    show_panel(shell, true);
  } else if (id == "reload") {
    // Goes to the start page of the current server, not to the page the panel happens to show.
    navigate_start_page(shell);
    show_panel(shell, true);
  } else if (id == "settings") {
    open_settings(shell);
  } else if (id == "update") {
    // The installation waits for the system's package installer: off the main thread.
    shell.runtime().spawn([&shell] { install_pending(shell); });
  } else if (id == "quit") {
    shell.exit(0);
  }
}

}  // namespace kestrane
