#!/usr/bin/python3
"""Memory of Kestrane Desktop at start and after many shows and hides, next to chromium --app.

A paired user in a private X session; the stand-in server serves the stand-in dashboard. The app
starts hidden in the tray; its memory is read once the first show painted the dashboard and the
page settled, then again after `--toggles` show/hide cycles (alternately by the tray icon and by
Ctrl+Alt+H), read the same way: shown, settled. chromium --app on the same page, with a fresh
profile, is read once its content painted and settled. Memory is the distinct resident of each
process tree (bench/benchlib/process_tree.py: a page frame counts once however many of the
tree's processes map it), printed for all processes and for the web process alone, and as
ratios to chromium's.
"""

import argparse
import sys
import time

from benchlib import chromium, environment, process_tree
from benchlib.first_paint import time_start
from benchlib.measured_run import measured_run
from benchlib.panel import KEYS, TRAY, DashboardServer, PairedPanel
from benchlib.stats import against_goal, print_table
from benchlib.xprobe import session_probe
from harness import Session, WaitTimeout
from harness.dashboard_page import dashboard_problems

START_RATIO_GOAL = 0.45
USED_RATIO_GOAL = 0.50
WEB_PROCESS = "WebKitWebProcess"
# What a user's chromium does at a first start besides showing the page, turned off so that the
# figure is the page's.
CHROMIUM_QUIET = ["--disable-background-networking", "--no-first-run",
                  "--disable-component-update", "--disable-sync"]
TOP_MAPPINGS = 10


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--toggles", type=int, default=1000,
                        help="show/hide cycles between the two readings (default 1000)")
    parser.add_argument("--every", type=int, default=100,
                        help="also read the memory every this many cycles (default 100)")
    parser.add_argument("--settle-seconds", type=float, default=5.0,
                        help="wait after a show painted before reading memory (default 5)")
    parser.add_argument("--cards", type=int, default=80, help="cards on the dashboard (80)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--baseline", metavar="BINARY",
                        help="another build (say, main's) measured after the first in the same run")
    parser.add_argument("--skip-chromium", action="store_true", help="measure the app only")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="give up on chromium's start after this many seconds (default 30)")
    arguments = parser.parse_args()
    if arguments.toggles < 0 or arguments.every < 1:
        parser.error("--toggles must not be negative and --every at least 1")
    return arguments


def mebibytes(kib):
    return f"{kib / 1024:.1f} MiB"


def web_process_kib(memory):
    return memory["by_name"].get(WEB_PROCESS, (0, 0.0))[1]


class Reading:
    """One memory reading: after how many cycles, the whole tree and the web process."""

    def __init__(self, cycles, memory):
        self.cycles = cycles
        self.memory = memory
        self.total_kib = memory["total_kib"]
        self.web_kib = web_process_kib(memory)


def shown_and_settled(panel, way, settle_seconds, where):
    timing = panel.show(way)
    if not timing or timing.shown_s is None:
        raise RuntimeError(f"{where}: the panel showed no dashboard")
    time.sleep(settle_seconds)
    if not panel.app.is_running():
        raise RuntimeError(f"{where}: the app ended with {panel.app.returncode}")


def read(panel, cycles):
    return Reading(cycles, process_tree.memory(process_tree.with_descendants([panel.app.pid])))


def measure_app(name, helper, arguments):
    readings = []
    with Session(f"bench-memory-{name}") as session, DashboardServer(arguments.cards) as server, \
            session_probe(session, helper) as probe:
        panel = PairedPanel(session, server, probe)
        shown_and_settled(panel, TRAY, arguments.settle_seconds, "first show")
        readings.append(read(panel, 0))
        for cycle in range(1, arguments.toggles + 1):
            way = TRAY if cycle % 2 else KEYS
            panel.wait_for_focus()
            if panel.hide(way) is None:
                raise WaitTimeout(f"cycle {cycle}: the panel did not hide")
            if cycle == arguments.toggles:
                shown_and_settled(panel, way, arguments.settle_seconds, f"cycle {cycle}")
                readings.append(read(panel, cycle))
                break
            if panel.show(way) is None:
                raise WaitTimeout(f"cycle {cycle}: the panel did not show")
            if cycle % arguments.every == 0:
                readings.append(read(panel, cycle))
                print(f"{name}: {cycle} cycles, {mebibytes(readings[-1].total_kib)} "
                      f"(web process {mebibytes(readings[-1].web_kib)})",
                      file=sys.stderr, flush=True)
        if panel.frame:
            panel.frame.save_png(session.artifact_path("last-show.png"))
    return readings


def measure_chromium(helper, arguments):
    with Session("bench-memory-chromium") as session, DashboardServer(arguments.cards) as server, \
            session_probe(session, helper) as probe:
        started = time.monotonic()
        with chromium.Chromium(session, f"{server.url}/kestrane?app=1", "chromium.log",
                               CHROMIUM_QUIET) as browser:
            timing = time_start(probe.grab, started, browser.page_window, dashboard_problems,
                                arguments.timeout, session.artifact_path("painted.png"))
            if timing.painted_s is None:
                raise RuntimeError("chromium painted no dashboard")
            time.sleep(arguments.settle_seconds)
            return process_tree.memory(browser.pids())


def ratio(kib, browser):
    return f"{kib / browser['total_kib']:.2f}" if browser else "—"


def report(label, path, readings, browser):
    print(f"\n{label}: {path}")
    if not readings:
        print("no reading")
        return
    start, used = readings[0], readings[-1]
    compared = [(start, START_RATIO_GOAL)] + ([(used, USED_RATIO_GOAL)] if used is not start else [])
    rows = []
    for reading, goal in compared:
        verdict = (against_goal(reading.total_kib / browser["total_kib"], goal, f"≤ {goal:.2f}")
                   if browser else "—")
        rows.append([f"after {reading.cycles} cycles" if reading.cycles else "at start",
                     mebibytes(reading.total_kib), mebibytes(reading.web_kib),
                     ratio(reading.total_kib, browser), verdict])
    print_table(["", "all processes", "web process", "/ chromium", "goal"], rows)
    if len(readings) > 2:
        steps = ", ".join(f"{reading.cycles}: {mebibytes(reading.total_kib)}"
                          for reading in readings)
        print(f"all processes by cycles: {steps}")
    for reading, _ in compared:
        shares = ", ".join(f"{name} {mebibytes(kib)}" for name, (_, kib) in
                           sorted(reading.memory["by_name"].items(), key=lambda item: -item[1][1]))
        mappings = ", ".join(f"{name} {mebibytes(kib)}" for name, kib in
                             sorted(reading.memory["by_mapping"].items(),
                                    key=lambda item: -item[1])[:TOP_MAPPINGS])
        print(f"after {reading.cycles} cycles, by process: {shares}")
        print(f"after {reading.cycles} cycles, largest mappings: {mappings}")


def main():
    arguments = parse_arguments()
    readings = {}
    browser = None
    with measured_run(arguments.binary, arguments.baseline, "the shows and hides") as prepared:
        if prepared is None:
            return 2
        builds, machine, helper = prepared
        if not arguments.skip_chromium:
            if chromium.is_installed():
                browser = measure_chromium(helper, arguments)
                print(f"chromium: {mebibytes(browser['total_kib'])}", file=sys.stderr, flush=True)
            else:
                print(f"chromium skipped: {chromium.EXECUTABLE} is not installed"
                      " (./scripts/install-deps.sh --bench adds it)")
        for name, path in builds.items():
            environment.use_binary(path)
            try:
                readings[name] = measure_app(name, helper, arguments)
            except (WaitTimeout, RuntimeError, OSError) as error:
                print(f"{name} failed: {error}", file=sys.stderr, flush=True)
                readings[name] = []
    print(f"\nMemory on the stand-in dashboard ({arguments.cards} cards), distinct resident of "
          f"each process tree, read {arguments.settle_seconds:g} s after a show painted")
    print(f"Load of the machine during the run: {machine.summary()}")
    if browser:
        print(f"chromium --app, fresh profile: {mebibytes(browser['total_kib'])}")
    for name, path in builds.items():
        report(name, path, readings[name], browser)
    return 0 if readings["app"] else 1


if __name__ == "__main__":
    sys.exit(main())
