#!/usr/bin/python3
"""How soon a shown panel shows the present, how many frames of the past come first, how fast it
hides, and what a hidden panel costs, with a live dashboard built on Home Assistant's client
library.

The stand-in Home Assistant (`harness.ha_client.HaServer`) changes one of its entities
`--rate` times a second (10) and pings the page every 55 s; the page (Lit and
home-assistant-js-websocket) draws the number of the last change it took in as a row of cells
in its header, so every frame read back tells which change it shows. A show counts from the
click's release (or the press of H) to the first frame that shows the finished dashboard with a
change at most IN_FLIGHT changes older than the last one sent before the input ("live"); a frame
of an older change before it is a stale frame. A hide counts until the window's UnmapNotify.

Rows: later shows by tray click and by Ctrl+Alt+H after 1 s hides, and after 20 s and 6 min
hides, with 60 and 600 cards; the first show 7 ms, 300 ms and 2 s after the load event (the
stand-in dashboard of the e2e tests, whose content is there at load); the CPU of the app and its
web processes while hidden, over a stretch that holds one of the paused page's five-minute
wakes (see bench/README.md); and a plain GTK window's MapNotify → first frame on the same X
server as the floor.
"""

import argparse
import os
import subprocess
import sys
import time

from benchlib import environment, process_tree
from benchlib.measured_run import measured_run
from benchlib.panel import KEYS, SMALLEST_GAP_SECONDS, TRAY, PairedPanel
from benchlib.plain_gtk import PANEL_TITLE, TOGGLE_TITLE
from benchlib.stats import print_table
from benchlib.tray import icon_centre
from benchlib.xprobe import click_at, session_probe
from harness import Session, WaitTimeout, wait_until
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems
from harness.ha_client import HaServer, shown_change
from harness.standin_server import StandinServer

IN_FLIGHT = 3
IDLE_GOAL_MS_PER_MINUTE = 30
CLICK_HOLD_MS = 80  # a person's click: the press comes 60 to 120 ms before the release
P50_FLOOR_FACTOR = 1.2
P95_FLOOR_FACTOR = 1.5


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--shows", type=int, default=30,
                        help="shows of each way after 1 s hides, and of the plain GTK floor (30)")
    parser.add_argument("--long-hides", type=int, default=3, help="shows after 20 s hides (3)")
    parser.add_argument("--long-hide-seconds", type=float, default=20.0)
    parser.add_argument("--idle-seconds", type=float, default=340.0,
                        help="the hidden stretch for the CPU figure, then a show (340; 0 skips)")
    parser.add_argument("--settle-seconds", type=float, default=10.0)
    parser.add_argument("--first-shows", type=int, default=2,
                        help="starts for each first-show delay after the load event (2)")
    parser.add_argument("--rate", type=float, default=10.0, help="changes per second (10)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--baseline", metavar="BINARY",
                        help="another build (say, main's) measured in the same run, interleaved")
    return parser.parse_args()


class Rows:
    def __init__(self):
        self.values = {}
        self.stale = {}
        self.misses = []

    def add(self, row, seconds, stale=0):
        self.values.setdefault(row, []).append(seconds)
        self.stale.setdefault(row, []).append(stale)

    def miss(self, row, why):
        self.misses.append(f"{row}: {why}")
        self.stale.setdefault(row, [])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(share * (len(ordered) - 1))))]


class LivePanel(PairedPanel):
    """A paired panel whose shows count until the present is on screen."""

    def __init__(self, session, server, probe):  # pylint: disable=super-init-not-called
        self._session = session
        self._probe = probe
        self._gap = SMALLEST_GAP_SECONDS
        self.server = server
        session.settings.write({"server": server.url})
        self.app = session.start_app()
        server.wait_for_request(LOADED_REPORT, 30)
        server.wait_until(lambda: server.shown or server.seq > 0, 30, "the page did not connect")
        self.icon = wait_until(lambda: icon_centre(session.x11), 30, 0.05, "no icon")
        self.window = None
        self.frame = None
        self._last_input = time.monotonic()

    def _action(self, way):
        return click_at(self.icon, CLICK_HOLD_MS) if way == TRAY else super()._action(way)

    def live_show(self, way):
        """(seconds to live content or None, stale frames, mapped)."""
        self._wait_for_gap()
        sent = self.server.seq
        stale = []

        def live(image):
            change = shown_change(image)
            return (change is not None and change >= sent - IN_FLIGHT
                    and not dashboard_problems(image))

        def seen(at, image):
            change = shown_change(image)
            if change is not None and change < sent - IN_FLIGHT:
                stale.append(at)

        window = self.window or self._existing_window()
        timing = self._probe.show(window, self._action(way), live, 3.0,
                                  new_window=self._existing_window, on_frame=seen)
        self._last_input = time.monotonic()
        if timing is None:
            return None, 0, False
        self.window = timing.window
        before = [at for at in stale if timing.shown_s is None or at < timing.shown_s]
        return timing.shown_s, len(before), True

    def hide_after_show(self, way, rows, row):
        self.wait_for_focus()
        hidden = self.hide(way)
        if hidden is None:
            rows.miss(row, "no UnmapNotify")
            if self.viewable():
                raise WaitTimeout("the panel stays visible")
        else:
            rows.add(row, hidden)


def record_show(panel, way, rows, row):
    shown, stale, mapped = panel.live_show(way)
    if not mapped:
        rows.miss(row, "the panel did not map")
    elif shown is None:
        rows.miss(row, f"no live frame ({stale} stale)")
    else:
        rows.add(row, shown, stale)
    return mapped


def hidden_cpu(panel, seconds):
    pids = process_tree.with_descendants([panel.app.pid])
    before = process_tree.cpu_ns_by_pid(pids)
    time.sleep(seconds)
    pids = process_tree.with_descendants([panel.app.pid])
    after = process_tree.cpu_ns_by_pid(pids)
    if panel.viewable():
        raise RuntimeError("the panel showed during the hidden stretch")
    return process_tree.cpu_ms_between_ns(before, after)


def ha_run(name, helper, arguments, rows, cpu, entities, long_ways, with_idle):
    with Session(f"bench-toggle-{name}-{entities}") as session, \
            HaServer(entities=entities, rate=arguments.rate) as server, \
            session_probe(session, helper) as probe:
        panel = LivePanel(session, server, probe)
        record_show(panel, TRAY, rows, f"{entities} cards, first show")
        panel.hide_after_show(TRAY, rows, "hide (tray click)")
        for cycle in range(arguments.shows * 2 if entities <= 60 else arguments.shows // 3):
            way = TRAY if cycle % 2 == 0 else KEYS
            row = f"{entities} cards, {way}, after a 1 s hide"
            if record_show(panel, way, rows, row):
                panel.hide_after_show(way, rows, f"hide ({way})")
        for count in range(arguments.long_hides):
            for way in long_ways:
                time.sleep(arguments.long_hide_seconds)
                row = f"{entities} cards, {way}, after a {arguments.long_hide_seconds:g} s hide"
                if record_show(panel, way, rows, row):
                    panel.hide_after_show(way, rows, f"hide ({way})")
        if with_idle and arguments.idle_seconds > 0:
            time.sleep(arguments.settle_seconds)
            cpu[name] = hidden_cpu(panel, arguments.idle_seconds) * 60 / arguments.idle_seconds
            hidden = arguments.settle_seconds + arguments.idle_seconds
            record_show(panel, TRAY, rows,
                        f"{entities} cards, {TRAY}, after a {hidden / 60:.1f} min hide")


def first_show_run(name, helper, delay_s, rows, run):
    row = f"first show {delay_s * 1000:g} ms after the load event (stand-in dashboard)"
    with Session(f"bench-toggle-{name}-first-{run}") as session, \
            StandinServer(dashboard_html()) as server, session_probe(session, helper) as probe:
        session.settings.write({"server": server.url})
        app = session.start_app()
        icon = wait_until(lambda: icon_centre(session.x11), 30, 0.05, "no icon")
        server.wait_for_request(LOADED_REPORT, 30)
        loaded_at = next(r.at for r in server.requests() if r.path == LOADED_REPORT)
        time.sleep(max(0.0, loaded_at + delay_s - time.monotonic()))
        black = []

        def seen(at, image):
            if sum(1 for y in range(0, image.height, 16) for x in range(0, image.width, 16)
                   if sum(image.pixel(x, y)) < 30) > image.width * image.height / 256 / 10:
                black.append(at)

        windows = app.panel_windows(visible_only=False)
        timing = probe.show(windows[0] if windows else 0, click_at(icon, CLICK_HOLD_MS),
                            lambda image: not dashboard_problems(image), 3.0,
                            new_window=lambda: (app.panel_windows(visible_only=False) or [None])[0],
                            on_frame=seen)
        if timing is None or timing.shown_s is None:
            rows.miss(row, "no frame with the dashboard")
        else:
            rows.add(row, timing.shown_s, len([at for at in black if at < timing.shown_s]))


def floor_run(helper, arguments, rows):
    row = "plain GTK window, MapNotify → first frame (floor)"
    with Session("bench-toggle-floor") as session, session_probe(session, helper) as probe:
        program = subprocess.Popen(["/usr/bin/python3", "-m", "benchlib.plain_gtk"],
                                   cwd=os.path.dirname(os.path.abspath(__file__)), env=session.env)
        try:
            toggle = wait_until(lambda: session.x11.windows(TOGGLE_TITLE), 15, 0.05, "no toggle")[0]
            geometry = session.x11.geometry(toggle)
            point = (geometry.x + geometry.width // 2, geometry.y + geometry.height // 2)
            window = 0
            for _ in range(arguments.shows):
                time.sleep(SMALLEST_GAP_SECONDS)
                timing = probe.show(window, click_at(point), lambda image: True, 3.0,
                                    new_window=lambda: (session.x11.windows(
                                        PANEL_TITLE, visible_only=False) or [None])[0])
                if timing is None or timing.shown_s is None:
                    rows.miss(row, "did not map")
                    continue
                window = timing.window
                rows.add(row, timing.shown_s - timing.mapped_s)
                rows.add("plain GTK window, click → first frame", timing.shown_s)
                time.sleep(SMALLEST_GAP_SECONDS)
                probe.hide(window, click_at(point), 3.0)
        finally:
            program.terminate()
            program.wait(5)


def report(label, rows, cpu, floor):
    print(f"\n{label}")
    table = []
    for row, values in rows.values.items():
        ms = sorted(value * 1000 for value in values)
        stale = rows.stale.get(row, [])
        p50, p95 = percentile(ms, 0.5), percentile(ms, 0.95)
        goal = "—"
        if floor and "tray click" in row and "cards" in row and "hide" not in row.split(",")[0]:
            goal = (f"p50 ≤ {P50_FLOOR_FACTOR}× floor: {'met' if p50 <= P50_FLOOR_FACTOR * floor[0] else 'missed'}"
                    f"; p95 ≤ {P95_FLOOR_FACTOR}× floor: {'met' if p95 <= P95_FLOOR_FACTOR * floor[1] else 'missed'}")
        table.append([f"{row} ({len(ms)})", f"{p50:.1f}", f"{p95:.1f}", f"{ms[0]:.1f}",
                      f"{ms[-1]:.1f}", f"{sum(stale)} in {sum(1 for s in stale if s)}", goal])
    print_table(["", "p50 ms", "p95 ms", "min", "max", "stale frames (shows)", "goal"], table)
    if cpu is not None:
        verdict = "met" if cpu <= IDLE_GOAL_MS_PER_MINUTE else "missed"
        print(f"CPU while hidden, app and web processes (CPU clocks): {cpu:.1f} ms/min "
              f"(≤ {IDLE_GOAL_MS_PER_MINUTE}: {verdict})")
    for miss in rows.misses:
        print(f"missed: {miss}")


def main():
    arguments = parse_arguments()
    cpu = {}
    floor_rows = Rows()
    with measured_run(arguments.binary, arguments.baseline) as prepared:
        if prepared is None:
            return 2
        builds, machine, helper = prepared
        rows = {name: Rows() for name in builds}
        floor_run(helper, arguments, floor_rows)
        steps = []
        for run in range(arguments.first_shows):
            for delay in (0.007, 0.3, 2.0):
                steps.append(lambda name, d=delay, r=run: first_show_run(name, helper, d,
                                                                         rows[name], r))
        steps.append(lambda name: ha_run(name, helper, arguments, rows[name], cpu, 600,
                                         (TRAY,), False))
        steps.append(lambda name: ha_run(name, helper, arguments, rows[name], cpu, 60,
                                         (TRAY, KEYS), True))
        # The builds take turns step by step, so that both meet the same load.
        for step in steps:
            for name, path in builds.items():
                environment.use_binary(path)
                try:
                    step(name)
                except (WaitTimeout, RuntimeError, OSError) as error:
                    rows[name].misses.append(f"a run failed: {error}")
                print(f"{name}: step done", file=sys.stderr, flush=True)
    floor_ms = sorted(value * 1000 for value in
                      floor_rows.values.get("plain GTK window, MapNotify → first frame (floor)", []))
    floor = (percentile(floor_ms, 0.5), percentile(floor_ms, 0.95)) if floor_ms else None
    print(f"\nLive panel benchmark: HA-client page at {arguments.rate:g} changes/s, "
          f"tray clicks held {CLICK_HOLD_MS} ms")
    print(f"Load of the machine during the run: {machine.summary()}")
    report("floor: a plain GTK window on the same X server", floor_rows, None, None)
    for name, path in builds.items():
        report(f"{name}: {path}", rows[name], cpu.get(name), floor)
    return 0


if __name__ == "__main__":
    sys.exit(main())
