#include "shell/support/bus_click_pacer.h"

#include <algorithm>

namespace kestrane::shell {

bool BusClickPacer::offer(const std::string& kind, std::function<void()> action,
                          std::optional<Clock::time_point> arrived) {
  const Clock::time_point now = arrived.value_or(clock_());
  const auto seen = last_seen_.find(kind);
  // Every click, dropped or not, restarts the quiet spell: a steady stream acts once.
  const bool quiet = seen == last_seen_.end() || now - seen->second >= kBusClickQuiet;
  last_seen_[kind] = now;
  if (!quiet)
    return false;
  const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const auto& click) { return click.first == kind; });
  if (same != waiting_.end()) {
    same->second = std::move(action);
    return true;
  }
  const bool first = waiting_.empty();
  waiting_.emplace_back(kind, std::move(action));
  if (first && schedule_)
    schedule_();
  return true;
}

void BusClickPacer::run() {
  // Taken out first: an action may offer clicks of its own or end the loop.
  auto clicks = std::move(waiting_);
  waiting_.clear();
  for (auto& [kind, action] : clicks) {
    if (action)
      action();
    // The spell counts from the end of the action: the calls that queued up behind a slow one
    // (showing the panel, loading a page) are the same burst.
    last_seen_[kind] = clock_();
  }
}

}  // namespace kestrane::shell
