#include "src/lib/compositing.h"

#include <utility>

namespace kestrane {
namespace {

shell::Guarded<CompositingWatch>& watch(shell::Shell& shell) {
  return shell.states().get<CompositingWatch>();
}

std::optional<shell::Reply> take_waiting(shell::Shell& shell) {
  return watch(shell).with(
      [](CompositingWatch& w) { return std::exchange(w.waiting, std::nullopt); });
}

}  // namespace

void follow_compositing(shell::Shell& shell) {
  shell.watch_compositing([&shell](bool composited) {
    if (auto waiting = take_waiting(shell))
      (*waiting)(shell::CommandReply::resolve(composited));
  });
}

void wait_for_compositing_change(shell::Shell& shell, bool shown, shell::Reply reply) {
  const bool composited = shell.is_composited();
  if (composited != shown) {
    reply(shell::CommandReply::resolve(composited));
    return;
  }
  // Only one settings window exists, so an earlier call belongs to a page that is gone; it is
  // answered rather than left open.
  if (auto earlier = take_waiting(shell))
    (*earlier)(shell::CommandReply::resolve(composited));
  watch(shell).with([&](CompositingWatch& w) { w.waiting = std::move(reply); });
}

}  // namespace kestrane
