#include "shell/bus_click_pacer.h"

#include <algorithm>

namespace kestrane::shell {

bool BusClickPacer::offer(const std::string& kind, Clock::time_point now,
                          std::function<void()> action) {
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
  for (auto& click : clicks) {
    if (click.second)
      click.second();
  }
}

}  // namespace kestrane::shell
