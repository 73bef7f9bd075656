#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::shell {

// A click of the same kind that follows the one before it sooner than this is dropped, as the
// panel's own toggle drops a click right after a hide.
inline constexpr std::chrono::milliseconds kBusClickQuiet{300};

// Clicks that reach the tray over the session bus (a host's Activate, a menu entry's event).
// Any process on the bus can send them, as fast as it likes: a click acts only after a quiet
// spell since the last one of its kind, and the clicks let through wait for the main loop's next
// turn, where a waiting click of the same kind stands for all of them. A burst therefore costs
// one action per kind and leaves the loop free for the calls behind it.
class BusClickPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // schedule asks for one call of run() on the main loop's next turn; clock tells the time.
  explicit BusClickPacer(std::function<void()> schedule,
                         std::function<Clock::time_point()> clock = Clock::now)
      : schedule_(std::move(schedule)), clock_(std::move(clock)) {}

  // kind names the click ("activate", "menu:open", ...); arrived is when it reached the process,
  // if known: a loaded machine may turn the main loop late, and clicks that came together still
  // count as together when the loop gets to them far apart. False when the click is dropped.
  bool offer(const std::string& kind, std::function<void()> action,
             std::optional<Clock::time_point> arrived = std::nullopt);
  // Carries out the waiting clicks in the order they came.
  void run();

 private:
  std::function<void()> schedule_;
  std::function<Clock::time_point()> clock_;
  std::map<std::string, Clock::time_point> last_seen_;
  std::vector<std::pair<std::string, std::function<void()>>> waiting_;
};

}  // namespace kestrane::shell
