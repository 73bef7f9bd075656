#!/usr/bin/python3
"""How fast a tray click shows and hides the panel, and the CPU the app uses while hidden.

A paired user (a stand-in dashboard is stored as the server) in a private X session: clicks on
the tray icon toggle the panel, each timed from the button release to the panel's MapNotify or
UnmapNotify; then the process tree's CPU time is read over an idle stretch with the panel hidden.
"""

import argparse
import contextlib
import sys
import time
from collections import namedtuple

from benchlib import environment, process_tree
from benchlib.stats import against_goal, print_table, summarise
from benchlib.tray import icon_centre
from benchlib.xprobe import MAP, UNMAP, built_helper, session_probe
from harness import Session, StandinServer, WaitTimeout, poll, wait_until

LOADED_REPORT = "/report?loaded"
DASHBOARD_HTML = """<!doctype html>
<html><head><meta charset="utf-8"><title>Stand-in dashboard</title>
<style>html, body { margin: 0; height: 100%; background: #1f7a4d; color: #fff; }</style>
</head><body><h1>Stand-in dashboard</h1>
<script>addEventListener('load', () => fetch('/report?loaded'));</script>
</body></html>
"""
START_TIMEOUT_SECONDS = 30
CLICK_TIMEOUT_SECONDS = 2.0
FOCUS_TIMEOUT_SECONDS = 2.0
# Focus loss starts a 300 ms guard in which a click does nothing; clicks stay further apart.
SMALLEST_GAP_SECONDS = 0.35
SHOW_GOAL_MS = 16
IDLE_GOAL_MS_PER_MINUTE = 10

HiddenCpu = namedtuple("HiddenCpu", "ticks_ms clock_ms clock_ms_by_name")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--toggles", type=int, default=50,
                        help="show/hide cycles to time (default 50)")
    parser.add_argument("--gap-ms", type=float, default=SMALLEST_GAP_SECONDS * 1000,
                        help="least time between two clicks (default 350, at least 350)")
    parser.add_argument("--idle-seconds", type=float, default=60.0,
                        help="the hidden stretch for the CPU figure (default 60; 0 skips it)")
    parser.add_argument("--settle-seconds", type=float, default=3.0,
                        help="wait after the last hide before the hidden stretch (default 3)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--no-xprobe", action="store_true",
                        help="use X clients (xdotool, xwininfo, import) instead of the C helper")
    arguments = parser.parse_args()
    if arguments.toggles < 1:
        parser.error("--toggles must be at least 1")
    if arguments.gap_ms < SMALLEST_GAP_SECONDS * 1000:
        parser.error("--gap-ms below 350 would land clicks in the app's focus guard")
    return arguments


class Toggler:
    """Clicks the tray icon and times the panel's answer, keeping clicks apart by gap seconds."""

    def __init__(self, session, probe, icon, gap):
        self._session = session
        self._probe = probe
        self._icon = icon
        self._gap = gap
        self._last_click = time.monotonic()

    def _wait_for_gap(self):
        time.sleep(max(0.0, self._last_click + self._gap - time.monotonic()))
        self._last_click = time.monotonic()

    def click_and_time(self, panel, expect):
        """Seconds from the release to the panel mapping (MAP) or unmapping, or None."""
        self._wait_for_gap()
        return self._probe.click(panel, self._icon, expect, CLICK_TIMEOUT_SECONDS)

    def click(self):
        self._wait_for_gap()
        self._session.x11.run("xdotool", "mousemove", *map(str, self._icon), "click", "1")

    def panel_focused(self, panel):
        return self._session.x11.focused_window() == panel


def panel_viewable(session, panel):
    return session.x11.geometry(panel).viewable


def first_show(session, app, toggler):
    """Shows and hides the panel once (the first show creates its window) and returns its id."""
    toggler.click()
    panel = app.wait_for_panel(START_TIMEOUT_SECONDS)
    wait_until(lambda: toggler.panel_focused(panel), FOCUS_TIMEOUT_SECONDS, 0.01,
               "the panel did not take the focus after the first tray click")
    toggler.click()
    wait_until(lambda: not panel_viewable(session, panel), CLICK_TIMEOUT_SECONDS, 0.01,
               "the panel stayed visible after a tray click on it")
    return panel


def time_toggles(session, toggler, panel, toggles):
    """(show seconds, hide seconds, notes on clicks without an answer) over the cycles."""
    shows, hides, misses = [], [], []
    for cycle in range(1, toggles + 1):
        shown = toggler.click_and_time(panel, MAP)
        if shown is None:
            misses.append(f"cycle {cycle}: no MapNotify within {CLICK_TIMEOUT_SECONDS:g} s")
            if not panel_viewable(session, panel):
                continue
        else:
            shows.append(shown)
        if not poll(lambda: toggler.panel_focused(panel), FOCUS_TIMEOUT_SECONDS, 0.005):
            misses.append(f"cycle {cycle}: the shown panel did not take the focus")
        hidden = toggler.click_and_time(panel, UNMAP)
        if hidden is None:
            misses.append(f"cycle {cycle}: no UnmapNotify within {CLICK_TIMEOUT_SECONDS:g} s")
            if panel_viewable(session, panel):
                raise WaitTimeout(f"the panel stays visible; {'; '.join(misses)}")
        else:
            hides.append(hidden)
    return shows, hides, misses


def hidden_cpu(session, app, panel, seconds):
    """CPU the app and its web processes use in seconds with the panel hidden, in ms.

    Counted twice: from the clock ticks of /proc/<pid>/stat, and from the processes' CPU clocks.
    """
    pids = process_tree.with_descendants([app.pid])
    ticks_before = process_tree.cpu_ticks_by_pid(pids)
    clocks_before = process_tree.cpu_ns_by_pid(pids)
    time.sleep(seconds)
    pids = process_tree.with_descendants([app.pid])
    ticks_after = process_tree.cpu_ticks_by_pid(pids)
    clocks_after = process_tree.cpu_ns_by_pid(pids)
    if panel_viewable(session, panel) or not app.is_running():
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
    return f"{value * 1000:.2f} ms"


def report(arguments, shows, hides, misses, idle, method):
    print(f"\nTray click to panel, {arguments.toggles} cycles ({method})\n")
    rows = []
    for label, values, goal in (
        ("click → panel shown (MapNotify)", shows,
         lambda median: against_goal(median * 1000, SHOW_GOAL_MS, f"≤ {SHOW_GOAL_MS} ms")),
        ("click → panel hidden (UnmapNotify)", hides, lambda median: "—"),
    ):
        summary = summarise(values)
        if summary:
            rows.append([f"{label}, {summary.count} ok", milliseconds(summary.median),
                         milliseconds(summary.low), milliseconds(summary.high),
                         goal(summary.median)])
        else:
            rows.append([label, "—", "—", "—", "not measured"])
    tick_ms = 1000 / process_tree.CLOCK_TICKS_PER_SECOND
    sources = (f"utime+stime, {tick_ms:g} ms ticks", "CPU clocks, ns")
    for source, used_ms in zip(sources, (idle.ticks_ms, idle.clock_ms) if idle else ()):
        per_minute = used_ms * 60 / arguments.idle_seconds
        goal = f"≤ {IDLE_GOAL_MS_PER_MINUTE} ms/min"
        rows.append([f"CPU while hidden ({source})", f"{per_minute:.1f} ms/min", "—", "—",
                     against_goal(per_minute, IDLE_GOAL_MS_PER_MINUTE, goal)])
    print_table(["", "median", "min", "max", "goal"], rows)
    if idle:
        shares = ", ".join(f"{name} {used:.1f} ms" for name, used in
                           sorted(idle.clock_ms_by_name.items(), key=lambda item: -item[1]))
        print(f"\nCPU over {arguments.idle_seconds:g} s hidden with the dashboard loaded: "
              f"{idle.ticks_ms:.0f} ms by /proc/<pid>/stat; by CPU clock {shares}.")
    for miss in misses:
        print(f"missed: {miss}")


def main():
    arguments = parse_arguments()
    binary = environment.prepared_binary(arguments.binary)
    if not binary:
        return 2
    with contextlib.ExitStack() as stack:
        helper, why_not = stack.enter_context(built_helper(not arguments.no_xprobe))
        session = stack.enter_context(Session("bench-toggle"))
        server = stack.enter_context(StandinServer(DASHBOARD_HTML))
        probe = stack.enter_context(session_probe(session, helper))
        session.settings.write({"server": server.url})
        app = session.start_app()
        server.wait_for_request(LOADED_REPORT, START_TIMEOUT_SECONDS)
        icon = wait_until(lambda: icon_centre(session.x11), START_TIMEOUT_SECONDS, 0.05,
                          "the app's icon did not dock in the tray")
        toggler = Toggler(session, probe, icon, arguments.gap_ms / 1000)
        panel = first_show(session, app, toggler)
        shows, hides, misses = time_toggles(session, toggler, panel, arguments.toggles)
        idle = None
        if arguments.idle_seconds > 0:
            time.sleep(arguments.settle_seconds)
            idle = hidden_cpu(session, app, panel, arguments.idle_seconds)
        method = probe.description if helper else f"{probe.description}; no xprobe: {why_not}"
    report(arguments, shows, hides, misses, idle, method)
    return 0 if shows and hides else 1


if __name__ == "__main__":
    sys.exit(main())
