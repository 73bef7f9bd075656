/*
 * Replays scripted clicks against BusClickPacer and checks which of them act and how often it asks
 * for a main-loop turn. An offered click waits until run() performs it, or is dropped when it
 * follows another of its kind too closely. The tests own both the clock and the turns: the
 * schedule callback only counts, so nothing acts until the test calls run().
 */
#include "shell/support/bus_click_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrane::shell {
namespace {

using std::chrono::milliseconds;
using Clock = BusClickPacer::Clock;

struct Offer {
  int at_ms;
  std::string kind;
  bool run_before = false;  // the main loop turns before this click arrives
  int arrived_ms = -1;      // when the click reached the process, if told (else at_ms)
};

struct Outcome {
  std::vector<std::string> acted;
  int scheduled = 0;
};

// Each action takes action_ms of the clock.
Outcome play(const std::vector<Offer>& offers, int action_ms = 0) {
  Outcome outcome;
  // Starts at the clock's epoch, so at_ms reads directly as a time. The pacer and the actions
  // share it by reference.
  Clock::time_point now;
  BusClickPacer pacer([&] { ++outcome.scheduled; }, [&] { return now; });
  for (const auto& offer : offers) {
    if (offer.run_before)
      pacer.run();
    // Time never runs backwards: after a 500 ms action, a click meant for 1 ms is handled at 500.
    now = std::max(now, Clock::time_point(milliseconds(offer.at_ms)));
    const auto arrived = offer.arrived_ms < 0
                             ? std::nullopt
                             : std::optional(Clock::time_point(milliseconds(offer.arrived_ms)));
    pacer.offer(
        offer.kind,
        [&, kind = offer.kind] {
          outcome.acted.push_back(kind);
          now += milliseconds(action_ms);
        },
        arrived);
  }
  // A last turn for clicks still waiting; without it a lone click would never act.
  pacer.run();
  return outcome;
}

TEST(BusClickPacerTest, AStreamOfClicksActsOncePerKindAndAQuietSpellLetsTheNextOneThrough) {
  std::vector<Offer> flood;
  for (int at = 0; at < 10'000; at += 1)
    flood.push_back({at, "activate", at % 50 == 0});
  // A gap of 299 ms drops the second click and 300 lets it act. Where arrival times are given they
  // decide: arrivals at 0 and 1 are 1 ms apart even when handled 1000 ms apart. After the 500 ms
  // action the next click, handled at 500, is still dropped, so the quiet spell has to count from
  // the action's end and not from the first click.
  const struct {
    const char* name;
    std::vector<Offer> offers;
    int action_ms;
    std::vector<std::string> acted;
    int scheduled;
  } cases[] = {
      {"one click", {{0, "activate"}}, 0, {"activate"}, 1},
      {"a second click inside the quiet spell",
       {{0, "activate"}, {299, "activate", true}},
       0,
       {"activate"},
       1},
      {"a second click after it",
       {{0, "activate"}, {300, "activate", true}},
       0,
       {"activate", "activate"},
       2},
      // The dropped click at 200 ms restarts the spell, so 400 ms is still inside it.
      {"a stream never falls quiet",
       {{0, "activate"}, {200, "activate", true}, {400, "activate", true}},
       0,
       {"activate"},
       1},
      {"ten seconds of clicks every millisecond", flood, 0, {"activate"}, 1},
      // The calls that waited behind a slow action arrive all at once when it ends.
      {"clicks queued behind a slow action",
       {{0, "activate"}, {1, "activate", true}, {2, "activate"}},
       500,
       {"activate"},
       1},
      // The main loop stalled between two clicks that came a millisecond apart.
      {"clicks that came together, handled far apart",
       {{0, "menu:reload", false, 0}, {1000, "menu:reload", true, 1}},
       0,
       {"menu:reload"},
       1},
      {"a click that came late, handled at once",
       {{0, "menu:reload", false, 0}, {1, "menu:reload", true, 400}},
       0,
       {"menu:reload", "menu:reload"},
       2},
      {"kinds are paced apart and wait together for one turn",
       {{0, "activate"}, {1, "menu:open"}, {2, "menu:open"}, {3, "menu:reload"}},
       0,
       {"activate", "menu:open", "menu:reload"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = play(c.offers, c.action_ms);
    EXPECT_EQ(outcome.acted, c.acted);
    EXPECT_EQ(outcome.scheduled, c.scheduled);
  }
}

TEST(BusClickPacerTest, ClickOfferedWhileTheWaitingOnesRunWaitsForTheNextTurn) {
  int scheduled = 0;
  std::vector<std::string> acted;
  const Clock::time_point now;
  BusClickPacer pacer([&] { ++scheduled; }, [&] { return now; });
  pacer.offer("activate", [&] {
    acted.push_back("activate");
    // Offered from inside run(), this click has to ask for a turn of its own, which makes
    // scheduled 2; otherwise it would wait for a turn nobody requested.
    pacer.offer("menu:open", [&] { acted.push_back("menu:open"); });
  });
  pacer.run();
  EXPECT_EQ(acted, std::vector<std::string>{"activate"});
  EXPECT_EQ(scheduled, 2);
  pacer.run();
  EXPECT_EQ(acted, (std::vector<std::string>{"activate", "menu:open"}));
}

}  // namespace
}  // namespace kestrane::shell
