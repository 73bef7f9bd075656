/*
 * Sets up each shortcut twice over: add() grabs the keys in X at once, then creates a portal
 * shortcut whose events decide who keeps them. Binding gives the grab up, a failure takes it again
 * through fall_back(), and an absent portal leaves it as it is.
 */
#include "shell/gtk/global_shortcuts.h"

#include "shell/support/accelerator.h"

namespace kestrane::shell::gtk {

void GlobalShortcuts::add(ShortcutRequest request) {
  const auto parsed = parse_accelerator(request.accelerator);
  if (!parsed) {
    request.unavailable("the accelerator " + request.accelerator + " does not parse");
    return;
  }
  // Each Entry has its own allocation, so the references captured by the callbacks below stay
  // valid when the vector grows.
  auto& entry = *entries_.emplace_back(std::make_unique<Entry>());
  entry.request = std::move(request);
  grab(entry);

  PortalShortcut::Events events;
  // A failed grab is not reported by grab() itself but saved in grab_error, and told here once the
  // portal turns out to be absent.
  events.absent = [this, &entry] {
    if (!entry.grabbed)
      entry.request.unavailable(entry.grab_error);
  };
  // The desktop's own key handling may need the keys free to bind them.
  events.binding = [this, &entry] { release_grab(entry); };
  events.bound = [&entry](const std::string& trigger) {
    if (!trigger.empty())
      entry.request.trigger_changed(trigger);
  };
  events.failed = [this, &entry](const std::string& error) {
    entry.request.unavailable(error);
    fall_back(entry);
  };
  events.activated = [&entry](bool pressed) { entry.request.reported(ShortcutReport{pressed}); };
  events.trigger_changed = [&entry](const std::string& trigger) {
    if (!trigger.empty())
      entry.request.trigger_changed(trigger);
  };
  entry.portal = std::make_unique<PortalShortcut>(entry.request.id, portal_trigger(*parsed),
                                                  entry.request.description, std::move(events));
}

void GlobalShortcuts::grab(Entry& entry) {
  auto grabbed = grabs_.add(entry.request.accelerator, entry.request.reported,
                            [&entry](const std::string& error) {
                              // With the flag cleared, release_grab() does nothing and fall_back()
                              // may try the grab again.
                              entry.grabbed = false;
                              entry.request.unavailable(error);
                            });
  entry.grabbed = grabbed.has_value();
  entry.grab_error = grabbed ? "" : grabbed.error();
}

void GlobalShortcuts::release_grab(Entry& entry) {
  if (!entry.grabbed)
    return;
  grabs_.remove(entry.request.accelerator);
  entry.grabbed = false;
}

void GlobalShortcuts::fall_back(Entry& entry) {
  if (entry.grabbed)
    return;
  grab(entry);
  if (!entry.grabbed)
    entry.request.unavailable(entry.grab_error);
}

}  // namespace kestrane::shell::gtk
