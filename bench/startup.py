#!/usr/bin/python3
"""Cold start and memory of Kestrane Desktop next to chromium --app, both on the stand-in dashboard.

Each run is a fresh user in a private X session (the e2e harness) and a fresh stand-in server
with the stand-in dashboard (80 cards, a clock ticking every second). The app is paired with the
server, so it starts hidden in the tray: its figures are the time to the dashboard's load event
and the first tray click to the first frame with the dashboard's content. chromium --app on the
same page is timed to its load event and its first frame with the content. Then the memory of
each process tree, counted among its own processes, and how long the app takes to end from its
tray menu's Quit.
"""

import argparse
import sys
import time
from collections import namedtuple

from benchlib import chromium, environment, load, process_tree
from benchlib.first_paint import time_start
from benchlib.panel import TRAY, DashboardServer, PairedPanel
from benchlib.quit import time_quit
from benchlib.stats import against_goal, describe, print_table, summarise
from benchlib.xprobe import built_helper, session_probe
from harness import Session, WaitTimeout
from harness.dashboard_page import dashboard_problems

RunFigures = namedtuple("RunFigures", "loaded_s shown_s memory quit_s")
APP_LABEL = "Kestrane Desktop"
BASELINE_LABEL = "baseline"
CHROMIUM_LABEL = "chromium --app"
MEMORY_RATIO_GOAL = 0.5
TOP_MAPPINGS = 14


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5, help="cold starts of each (default 5)")
    parser.add_argument("--settle-seconds", type=float, default=5.0,
                        help="wait after the paint before reading memory (default 5)")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="give up on a start after this many seconds (default 30)")
    parser.add_argument("--cards", type=int, default=80, help="cards on the dashboard (80)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--no-xprobe", action="store_true",
                        help="use X clients (xdotool, xwininfo, import) instead of the C helper")
    parser.add_argument("--baseline", metavar="BINARY",
                        help="another build (say, main's) measured in the same run, interleaved")
    parser.add_argument("--skip-chromium", action="store_true", help="measure the app only")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("--runs must be at least 1")
    return arguments


def measure_app(run, helper, arguments, name="app"):
    with Session(f"bench-startup-{name}-{run}") as session, DashboardServer(
        arguments.cards
    ) as server, session_probe(session, helper) as probe:
        panel = PairedPanel(session, server, probe)
        timing = panel.show(TRAY)
        if panel.frame:
            panel.frame.save_png(session.artifact_path("painted.png"))
        if not timing or timing.shown_s is None:
            raise RuntimeError("the first show showed no dashboard")
        time.sleep(arguments.settle_seconds)
        if not panel.app.is_running():
            raise RuntimeError(f"the app ended with {panel.app.returncode}")
        memory = process_tree.memory(process_tree.with_descendants([panel.app.pid]))
        quit_s, status = time_quit(session, panel.app)
        if status != 0:
            raise RuntimeError(f"Quit ended the app with {status}")
    return RunFigures(panel.loaded_s, timing.shown_s, memory, quit_s)


def measure_chromium(run, helper, arguments):
    with Session(f"bench-startup-chromium-{run}") as session, DashboardServer(
        arguments.cards
    ) as server, session_probe(session, helper) as probe:
        started = time.monotonic()
        with chromium.Chromium(session, f"{server.url}/kestrane?app=1", "chromium.log") as browser:
            timing = time_start(probe.grab, started, browser.page_window, dashboard_problems,
                                arguments.timeout, session.artifact_path("painted.png"))
            loaded = server.loaded_after(started, arguments.timeout)
            time.sleep(arguments.settle_seconds)
            memory = process_tree.memory(browser.pids())
    return RunFigures(loaded, timing.painted_s, memory, None)


def interleaved(runs, measures):
    """{label: figures of each run that succeeded}, running each measure once per round so that
    all of them meet the same load; a failed run is reported on stderr and left out."""
    figures = {label: [] for label in measures}
    for run in range(1, runs + 1):
        for label, measure in measures.items():
            try:
                result = measure(run)
            except (WaitTimeout, RuntimeError, OSError) as error:
                print(f"{label} run {run} failed: {error}", file=sys.stderr, flush=True)
                continue
            print(f"{label} run {run}: loaded {result.loaded_s:.3f} s, shown "
                  f"{result.shown_s:.3f} s, {mebibytes(result.memory['total_kib'])}",
                  file=sys.stderr, flush=True)
            figures[label].append(result)
    return figures


def seconds(value):
    return f"{value:.3f} s"


def mebibytes(kib):
    return f"{kib / 1024:.1f} MiB"


def largest_first(shares, count=None):
    ordered = sorted(shares.items(), key=lambda item: -(item[1][1] if isinstance(item[1], tuple)
                                                         else item[1]))
    return ordered[:count] if count else ordered


def describe_processes(by_name):
    """"WebKitWebProcess 118.5 MiB, chromium renderer ×2 90.1 MiB, ...", largest first."""
    parts = []
    for name, (count, kib) in largest_first(by_name):
        times = f" ×{count}" if count > 1 else ""
        parts.append(f"{name}{times} {mebibytes(kib)}")
    return ", ".join(parts)


def report(columns, arguments, capture, machine_load):
    def row(label, pick, unit):
        cells = []
        for runs in columns.values():
            values = [pick(run) for run in runs]
            cells.append(describe(summarise(v for v in values if v is not None), unit))
        return [label, *cells]

    print(f"\nCold start on the stand-in dashboard ({arguments.cards} cards), {arguments.runs} runs "
          "each: median (min–max)")
    print(f"Load of the machine during the run: {machine_load}\n")
    print_table(
        ["", *(f"{label} ({len(runs)} ok)" for label, runs in columns.items())],
        [
            row("launch → dashboard's load event", lambda run: run.loaded_s, seconds),
            row("app: first tray click → content; chromium: launch → content",
                lambda run: run.shown_s, seconds),
            row("memory among its own processes (distinct resident)",
                lambda run: run.memory["total_kib"], mebibytes),
            row("kernel PSS, shared with the whole machine (reference)",
                lambda run: run.memory["kernel_pss_kib"], mebibytes),
            row("app: tray menu Quit → it and its processes gone",
                lambda run: run.quit_s, seconds),
        ],
    )
    print(f"\nFrames: {capture}; memory read {arguments.settle_seconds:g} s after the content "
          "showed, from /proc/<pid>/pagemap: a page frame mapped by n of the measured processes "
          "counts 1/n for each.")
    for label, runs in columns.items():
        if runs:
            typical = sorted(runs, key=lambda run: run.memory["total_kib"])[(len(runs) - 1) // 2]
            print(f"\n{label}, median run, by process: "
                  f"{describe_processes(typical.memory['by_name'])}")
            mappings = ", ".join(f"{name} {mebibytes(kib)}" for name, kib in
                                 largest_first(typical.memory["by_mapping"], TOP_MAPPINGS))
            print(f"{label}, median run, largest mappings: {mappings}")
    browser_memory = summarise(run.memory["total_kib"] for run in columns.get(CHROMIUM_LABEL, ()))
    for label in (APP_LABEL, BASELINE_LABEL):
        app_memory = summarise(run.memory["total_kib"] for run in columns.get(label, ()))
        if app_memory and browser_memory:
            ratio = app_memory.median / browser_memory.median
            goal = against_goal(ratio, MEMORY_RATIO_GOAL, f"goal ≤ {MEMORY_RATIO_GOAL:.2f}")
            print(f"\nMemory {label} / chromium: {ratio:.2f} ({goal})")


def main():
    arguments = parse_arguments()
    binary = environment.prepared_binary(arguments.binary)
    if not binary:
        return 2
    baseline = environment.checked_binary(arguments.baseline) if arguments.baseline else None
    if arguments.baseline and not baseline:
        return 2
    with load.Recorder() as machine, built_helper(not arguments.no_xprobe) as (helper, why_not):
        capture = "XGetImage through xprobe" if helper else f"`import` per frame ({why_not})"

        def app_with(path, name):
            def measure(run):
                environment.use_binary(path)
                return measure_app(run, helper, arguments, name)
            return measure

        measures = {APP_LABEL: app_with(binary, "app")}
        if baseline:
            measures[BASELINE_LABEL] = app_with(baseline, "baseline")
        if arguments.skip_chromium:
            pass
        elif not chromium.is_installed():
            print(f"\nchromium skipped: {chromium.EXECUTABLE} is not installed"
                  " (./scripts/install-deps.sh --bench adds it)")
        else:
            measures[CHROMIUM_LABEL] = lambda run: measure_chromium(run, helper, arguments)
        columns = interleaved(arguments.runs, measures)
    if baseline:
        print(f"\n{APP_LABEL}: {binary}\n{BASELINE_LABEL}: {baseline}")
    report(columns, arguments, capture, machine.summary())
    print(f"\nThe painted frames: {environment.artifacts_root()}/bench-startup-*/painted.png")
    return 0 if columns[APP_LABEL] else 1


if __name__ == "__main__":
    sys.exit(main())
