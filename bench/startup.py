#!/usr/bin/python3
"""Cold start of Kestrane Desktop next to chromium --app showing the same setup page.

Each run is a fresh user in a private X session (the e2e harness): the time from launching to
the window mapped and to the setup page painted, then the memory (PSS) of the process tree.
"""

import argparse
import sys
import time
from collections import namedtuple

from benchlib import chromium, environment, process_tree
from benchlib.first_paint import page_below_browser_bars, time_start, whole_window
from benchlib.static_site import StaticSite
from benchlib.stats import against_goal, describe, print_table, summarise
from benchlib.xprobe import built_helper, session_probe
from harness import Session, WaitTimeout

RunFigures = namedtuple("RunFigures", "mapped_s painted_s frame_interval_s pss_kib processes")
APP_LABEL = "Kestrane Desktop"
CHROMIUM_LABEL = "chromium --app"
MEMORY_RATIO_GOAL = 0.5


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5, help="cold starts of each (default 5)")
    parser.add_argument("--settle-seconds", type=float, default=2.0,
                        help="wait after the paint before reading memory (default 2)")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="give up on a start after this many seconds (default 30)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    parser.add_argument("--no-xprobe", action="store_true",
                        help="use X clients (xdotool, xwininfo, import) instead of the C helper")
    parser.add_argument("--skip-chromium", action="store_true", help="measure the app only")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("--runs must be at least 1")
    return arguments


def measure_app(run, helper, arguments):
    with Session(f"bench-startup-app-{run}") as session, session_probe(session, helper) as probe:
        started = time.monotonic()
        app = session.start_app()
        timing = time_start(
            probe.grab,
            started,
            lambda: next(iter(app.panel_windows()), None),
            whole_window,
            arguments.timeout,
            session.artifact_path("painted.png"),
        )
        time.sleep(arguments.settle_seconds)
        if not app.is_running():
            raise RuntimeError(f"the app ended with {app.returncode}: {app.stderr_text()}")
        pss, by_name = process_tree.memory(process_tree.with_descendants([app.pid]))
    return RunFigures(timing.mapped_s, timing.painted_s, timing.frame_interval_s, pss, by_name)


def measure_chromium(run, url, helper, arguments):
    with Session(f"bench-startup-chromium-{run}") as session, session_probe(
        session, helper
    ) as probe:
        started = time.monotonic()
        with chromium.Chromium(session, url, "chromium.log") as browser:
            timing = time_start(
                probe.grab,
                started,
                browser.page_window,
                page_below_browser_bars,
                arguments.timeout,
                session.artifact_path("painted.png"),
            )
            time.sleep(arguments.settle_seconds)
            pss, by_name = process_tree.memory(browser.pids())
    return RunFigures(timing.mapped_s, timing.painted_s, timing.frame_interval_s, pss, by_name)


def repeat(label, runs, measure):
    """Figures of each run that succeeded; a failed run is reported on stderr and left out."""
    figures = []
    for run in range(1, runs + 1):
        try:
            result = measure(run)
        except (WaitTimeout, RuntimeError, OSError) as error:
            print(f"{label} run {run} failed: {error}", file=sys.stderr, flush=True)
            continue
        print(
            f"{label} run {run}: mapped {result.mapped_s:.3f} s, painted {result.painted_s:.3f} s,"
            f" PSS {result.pss_kib / 1024:.1f} MiB",
            file=sys.stderr,
            flush=True,
        )
        figures.append(result)
    return figures


def seconds(value):
    return f"{value:.2f} s"


def mebibytes(kib):
    return f"{kib / 1024:.1f} MiB"


def describe_processes(by_name):
    """"WebKitWebProcess 118.5 MiB, chromium renderer ×2 90.1 MiB, ...", largest first."""
    parts = []
    for name, (count, kib) in sorted(by_name.items(), key=lambda item: -item[1][1]):
        times = f" ×{count}" if count > 1 else ""
        parts.append(f"{name}{times} {mebibytes(kib)}")
    return ", ".join(parts)


def report(columns, arguments, capture):
    def row(label, field, unit):
        cells = [describe(summarise(getattr(run, field) for run in runs), unit)
                 for runs in columns.values()]
        return [label, *cells]

    print(f"\nCold start to the setup page, {arguments.runs} runs each: median (min–max)\n")
    print_table(
        ["", *(f"{label} ({len(runs)} ok)" for label, runs in columns.items())],
        [
            row("window mapped", "mapped_s", seconds),
            row("setup page painted", "painted_s", seconds),
            row(f"memory (PSS) {arguments.settle_seconds:g} s later", "pss_kib", mebibytes),
        ],
    )
    print(f"\nFrames: {capture}.")
    for label, runs in columns.items():
        if runs:
            typical = sorted(runs, key=lambda run: run.pss_kib)[(len(runs) - 1) // 2]
            interval = summarise(run.frame_interval_s for run in runs if run.frame_interval_s)
            every = f"{interval.median * 1000:.0f} ms" if interval else "?"
            print(f"{label}: a frame every {every} while waiting for the paint; "
                  f"PSS by process (median run): {describe_processes(typical.processes)}")
    app_memory = summarise(run.pss_kib for run in columns[APP_LABEL])
    browser_memory = summarise(run.pss_kib for run in columns.get(CHROMIUM_LABEL, ()))
    if app_memory and browser_memory:
        ratio = app_memory.median / browser_memory.median
        goal = against_goal(ratio, MEMORY_RATIO_GOAL, f"goal ≤ {MEMORY_RATIO_GOAL:.2f}")
        print(f"\nMemory {APP_LABEL} / chromium: {ratio:.2f} ({goal})")


def main():
    arguments = parse_arguments()
    binary = environment.prepared_binary(arguments.binary)
    if not binary:
        return 2
    with built_helper(not arguments.no_xprobe) as (helper, why_not):
        capture = "XGetImage through xprobe" if helper else f"`import` per frame ({why_not})"
        columns = {
            APP_LABEL: repeat("kestrane-desktop", arguments.runs,
                              lambda run: measure_app(run, helper, arguments))
        }
        if arguments.skip_chromium:
            pass
        elif not chromium.is_installed():
            print(f"\nchromium skipped: {chromium.EXECUTABLE} is not installed"
                  " (./scripts/install-deps.sh --bench adds it)")
        else:
            with StaticSite(environment.PAGES_DIR) as site:
                url = site.page_url("setup.html")
                columns[CHROMIUM_LABEL] = repeat(
                    "chromium", arguments.runs,
                    lambda run: measure_chromium(run, url, helper, arguments),
                )
    report(columns, arguments, capture)
    print(f"\nThe painted frames: {environment.artifacts_root()}/bench-startup-*/painted.png")
    return 0 if columns[APP_LABEL] else 1


if __name__ == "__main__":
    sys.exit(main())
