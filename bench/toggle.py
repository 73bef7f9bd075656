#!/usr/bin/python3
"""How fast the panel shows and hides with the stand-in dashboard, and the CPU it costs hidden.

A paired user in a private X session; the stand-in server serves the stand-in dashboard (80
cards, a clock ticking every second). Each start times the first show after start on its own; one
start then toggles the panel many times, alternately by the tray icon and by Ctrl+Alt+H; last,
the process tree's CPU time is read over an idle stretch with the panel hidden, and a few shows
after a long hide (past the pause of the hidden page and the engine's discarding of a hidden
page's picture) have their own row. A show counts until the first frame that shows the
dashboard's content (header, clock, cards with text and icons), read back after each XDamage
report; a hide until the window's UnmapNotify.
"""

import argparse
import sys
import time
from collections import namedtuple

from benchlib import environment, load, process_tree
from benchlib.panel import KEYS, SMALLEST_GAP_SECONDS, TRAY, DashboardServer, PairedPanel
from benchlib.stats import against_goal, print_table, summarise
from benchlib.xprobe import built_helper, session_probe
from harness import Session, WaitTimeout
from harness.dashboard_page import dashboard_problems

SHOW_GOAL_MS = 16
IDLE_GOAL_MS_PER_MINUTE = 30

HiddenCpu = namedtuple("HiddenCpu", "ticks_ms clock_ms clock_ms_by_name")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--starts", type=int, default=5,
                        help="starts whose first show is timed (default 5)")
    parser.add_argument("--toggles", type=int, default=40,
                        help="show/hide cycles to time after the first show (default 40)")
    parser.add_argument("--gap-ms", type=float, default=SMALLEST_GAP_SECONDS * 1000,
                        help="least time between two inputs (default 350, at least 350)")
    parser.add_argument("--idle-seconds", type=float, default=60.0,
                        help="the hidden stretch for the CPU figure (default 60; 0 skips it)")
    parser.add_argument("--settle-seconds", type=float, default=10.0,
                        help="wait after the last hide before the hidden stretch (default 10)")
    parser.add_argument("--long-hides", type=int, default=3,
                        help="shows timed after a long hide, the first after the hidden stretch "
                             "(default 3)")
    parser.add_argument("--long-hide-seconds", type=float, default=15.0,
                        help="how long the panel stays hidden before such a show (default 15)")
    parser.add_argument("--cards", type=int, default=80, help="cards on the dashboard (80)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--baseline", metavar="BINARY",
                        help="another build (say, main's) measured in the same run, interleaved")
    parser.add_argument("--no-xprobe", action="store_true",
                        help="use X clients (xdotool, xwininfo, import) instead of the C helper")
    arguments = parser.parse_args()
    if arguments.starts < 1 or arguments.toggles < 0:
        parser.error("--starts must be at least 1 and --toggles not negative")
    if arguments.gap_ms < SMALLEST_GAP_SECONDS * 1000:
        parser.error("--gap-ms below 350 would land input in the app's focus guard")
    return arguments


class Figures:
    def __init__(self):
        self.first_show = []
        self.shows = {TRAY: [], KEYS: []}
        self.long_hide_shows = []
        self.long_hide_settled = []
        self.hides = {TRAY: [], KEYS: []}
        self.misses = []

    def shown(self, timing, where, into):
        if timing is None:
            self.misses.append(f"{where}: the panel did not map")
        elif timing.shown_s is None:
            problems = dashboard_problems(timing.frame) if timing.frame else ["none"]
            self.misses.append(f"{where}: no frame with the dashboard among {timing.frames} "
                               f"(last: {'; '.join(problems)})")
        else:
            into.append(timing.shown_s)


def first_show(run, helper, arguments, figures, then=None, name="app"):
    with Session(f"bench-toggle-{name}-{run}") as session, DashboardServer(arguments.cards) as server, \
            session_probe(session, helper) as probe:
        panel = PairedPanel(session, server, probe, arguments.gap_ms / 1000)
        timing = panel.show(TRAY)
        figures.shown(timing, f"start {run}, first show", figures.first_show)
        if panel.frame:
            panel.frame.save_png(session.artifact_path("first-show.png"))
        if then and timing:
            then(session, panel)


def time_toggles(panel, toggles, figures):
    panel.wait_for_focus()
    if panel.hide(TRAY) is None:
        raise WaitTimeout("the panel did not hide after the first show")
    for cycle in range(1, toggles + 1):
        way = TRAY if cycle % 2 else KEYS
        figures.shown(panel.show(way), f"cycle {cycle} ({way})", figures.shows[way])
        if not panel.viewable():
            continue
        panel.wait_for_focus()
        hidden = panel.hide(way)
        if hidden is None:
            figures.misses.append(f"cycle {cycle} ({way}): no UnmapNotify")
            if panel.viewable():
                raise WaitTimeout(f"the panel stays visible; {'; '.join(figures.misses)}")
        else:
            figures.hides[way].append(hidden)


def time_shows_after_long_hides(panel, arguments, figures):
    for count in range(1, arguments.long_hides + 1):
        if count > 1:
            time.sleep(arguments.long_hide_seconds)
        timing = panel.show(TRAY)
        figures.shown(timing, f"show {count} after a long hide", figures.long_hide_shows)
        if timing and timing.settled_s is not None:
            figures.long_hide_settled.append(timing.settled_s)
        if not panel.viewable():
            continue
        panel.wait_for_focus()
        if panel.hide(TRAY) is None:
            figures.misses.append(f"show {count} after a long hide: no UnmapNotify")
            return


def hidden_cpu(panel, seconds):
    """CPU the app and its web processes use in seconds with the panel hidden, in ms.

    Counted twice: from the clock ticks of /proc/<pid>/stat, and from the processes' CPU clocks.
    """
    app = panel.app
    pids = process_tree.with_descendants([app.pid])
    ticks_before = process_tree.cpu_ticks_by_pid(pids)
    clocks_before = process_tree.cpu_ns_by_pid(pids)
    time.sleep(seconds)
    pids = process_tree.with_descendants([app.pid])
    ticks_after = process_tree.cpu_ticks_by_pid(pids)
    clocks_after = process_tree.cpu_ns_by_pid(pids)
    if panel.viewable() or not app.is_running():
        raise RuntimeError("the panel showed or the app ended during the hidden stretch")
    by_name = {}
    for pid, used in clocks_after.items():
        name = process_tree.name_of(pid)
        by_name[name] = by_name.get(name, 0) + (used - clocks_before.get(pid, 0)) / 1e6
    return HiddenCpu(
        process_tree.cpu_ms_between(ticks_before, ticks_after),
        process_tree.cpu_ms_between_ns(clocks_before, clocks_after),
        by_name,
    )


def milliseconds(value):
    return f"{value * 1000:.1f} ms"


def report(label, arguments, figures, idle):
    print(f"\n{label}")
    rows = []
    show_goal = f"≤ {SHOW_GOAL_MS} ms"
    for label, values, goal in (
        ("first show after start (tray click) → content", figures.first_show, show_goal),
        ("later shows, tray click → content", figures.shows[TRAY], show_goal),
        ("later shows, Ctrl+Alt+H → content", figures.shows[KEYS], show_goal),
        ("shows after a long hide, tray click → content", figures.long_hide_shows, show_goal),
        ("  the same → last change (the live page painted)", figures.long_hide_settled, None),
        ("hide, tray click → UnmapNotify", figures.hides[TRAY], None),
        ("hide, Ctrl+Alt+H → UnmapNotify", figures.hides[KEYS], None),
    ):
        summary = summarise(values)
        if summary:
            verdict = "—"
            if goal:
                verdict = (against_goal(summary.median * 1000, SHOW_GOAL_MS, f"median {goal}")
                           + f"; every show: {'met' if summary.high * 1000 <= SHOW_GOAL_MS else 'missed'}")
            rows.append([f"{label} ({summary.count})", milliseconds(summary.median),
                         milliseconds(summary.low), milliseconds(summary.high), verdict])
        else:
            rows.append([label, "—", "—", "—", "not measured"])
    tick_ms = 1000 / process_tree.CLOCK_TICKS_PER_SECOND
    sources = (f"utime+stime, {tick_ms:g} ms ticks", "CPU clocks, ns")
    for source, used_ms in zip(sources, (idle.ticks_ms, idle.clock_ms) if idle else ()):
        per_minute = used_ms * 60 / arguments.idle_seconds
        goal = f"≤ {IDLE_GOAL_MS_PER_MINUTE} ms/min"
        rows.append([f"CPU while hidden, all processes ({source})", f"{per_minute:.1f} ms/min",
                     "—", "—", against_goal(per_minute, IDLE_GOAL_MS_PER_MINUTE, goal)])
    print_table(["", "median", "min", "max", "goal"], rows)
    if idle:
        shares = ", ".join(f"{name} {used * 60 / arguments.idle_seconds:.1f}" for name, used in
                           sorted(idle.clock_ms_by_name.items(), key=lambda item: -item[1]))
        print(f"\nCPU while hidden by process (ms/min, over {arguments.idle_seconds:g} s after "
              f"{arguments.settle_seconds:g} s hidden): {shares}.")
    for miss in figures.misses:
        print(f"missed: {miss}")


def main():
    arguments = parse_arguments()
    binary = environment.prepared_binary(arguments.binary)
    if not binary:
        return 2
    builds = {"app": binary}
    if arguments.baseline:
        builds["baseline"] = environment.checked_binary(arguments.baseline)
        if not builds["baseline"]:
            return 2
    figures = {name: Figures() for name in builds}
    idle = {name: None for name in builds}
    with load.Recorder() as machine, built_helper(not arguments.no_xprobe) as (helper, why_not):

        def toggles_and_idle(name):
            def then(session, panel):
                time_toggles(panel, arguments.toggles, figures[name])
                if arguments.idle_seconds > 0:
                    time.sleep(arguments.settle_seconds)
                    idle[name] = hidden_cpu(panel, arguments.idle_seconds)
                else:
                    time.sleep(arguments.long_hide_seconds)
                time_shows_after_long_hides(panel, arguments, figures[name])
            return then

        # The builds take turns start by start, so that both meet the same load.
        for run in range(1, arguments.starts + 1):
            for name, path in builds.items():
                environment.use_binary(path)
                last = run == arguments.starts
                try:
                    first_show(run, helper, arguments, figures[name],
                               toggles_and_idle(name) if last else None, name)
                except (WaitTimeout, RuntimeError, OSError) as error:
                    figures[name].misses.append(f"start {run} failed: {error}")
                print(f"{name} start {run} done", file=sys.stderr, flush=True)
        method = ("xprobe: XTest input, XDamage on the panel, frames read back" if helper
                  else f"X clients polled (no xprobe: {why_not})")
    print(f"\nPanel with the stand-in dashboard ({arguments.cards} cards), {method}")
    print(f"Load of the machine during the run: {machine.summary()}")
    for name, path in builds.items():
        report(f"{name}: {path}", arguments, figures[name], idle[name])
    print(f"\nFirst shows: {environment.artifacts_root()}/bench-toggle-*/first-show.png")
    return 0 if figures["app"].first_show else 1


if __name__ == "__main__":
    sys.exit(main())
