#!/usr/bin/python3
"""How long a flood of clicks from another process on the session bus keeps the app from
answering its tray host, and what it costs in memory.

A paired user in a private X session with a stand-in StatusNotifierWatcher; the stand-in server
serves the shared dashboard. Two floods, each from a connection of its own and none of its calls
waiting for an answer: asynchronous Activate calls and menu Events of the open entry spread over
a few seconds, and one EventGroup of many open clicks. After each flood a panel's GetLayout is
timed (from another connection, as a tray host calls it before it shows the menu), and the app's
resident memory is read before and after. Also counted: how often the panel was mapped.
"""

import argparse
import sys

from gi.repository import GLib

from benchlib import environment, load
from harness import Session, StandinServer, wait_until
from harness.bus_flood import BusFlooder, MapCounter, timed_get_layout
from harness.dashboard import dashboard_html
from harness.status_notifier import StandinWatcher, StatusNotifierClient, session_bus

DASHBOARD_PATH = "/kestrane?app=1"
START_TIMEOUT_SECONDS = 30
LAYOUT_GOAL_MS = 100


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--calls", type=int, default=68_400,
                        help="Activate calls and open Events together in the first flood (68400)")
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="the first flood is spread over this long (default 10)")
    parser.add_argument("--group", type=int, default=10_000,
                        help="open clicks in the EventGroup of the second flood (10000)")
    parser.add_argument("--layout-timeout", type=float, default=300.0,
                        help="how long to wait for GetLayout's answer (default 300 s)")
    parser.add_argument("--binary", help="kestrane-desktop to run (default build/kestrane-desktop)")
    return parser.parse_args()


def resident_mib(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def layout_seconds(session, bus_name, menu_path, timeout):
    """GetLayout's answer time; None when it did not come within timeout."""
    try:
        return timed_get_layout(session, bus_name, menu_path, timeout)[0]
    except GLib.Error as error:
        print(f"GetLayout: {error.message}", file=sys.stderr)
        return None


def measure(arguments):
    figures = []
    with Session("bench-bus-flood", tray=None) as session, \
            StandinWatcher(session) as watcher, \
            StandinServer(dashboard_html()) as server:
        session.settings.write({"server": server.url})
        app = session.start_app()
        server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        bus_name, path = watcher.wait_for_item(START_TIMEOUT_SECONDS, app)
        item = StatusNotifierClient(session_bus(session), bus_name, path)
        menu_path = item.menu_path()
        open_id = item.menu_layout()[1][0][0]
        item.activate(1900, 1070)
        maps = MapCounter(session, app.wait_for_focused_panel(START_TIMEOUT_SECONDS))
        item.activate(1900, 1070)
        wait_until(lambda: not app.panel_windows(), 10, message="the panel still shows")
        flooder = BusFlooder(session, bus_name, path, menu_path)

        before = resident_mib(app.pid)
        print(f"flood 1: {arguments.calls} calls over {arguments.seconds:g} s ...", file=sys.stderr)
        flooder.activations(arguments.calls // 2, arguments.seconds / 2)
        flooder.menu_events(open_id, arguments.calls - arguments.calls // 2, arguments.seconds / 2)
        seconds = layout_seconds(session, bus_name, menu_path, arguments.layout_timeout)
        figures.append((f"{arguments.calls} Activate/Event calls in {arguments.seconds:g} s",
                        seconds, before, resident_mib(app.pid), maps.maps()))

        before = resident_mib(app.pid)
        shown = maps.maps()
        print(f"flood 2: an EventGroup of {arguments.group} open clicks ...", file=sys.stderr)
        flooder.event_group(open_id, arguments.group)
        seconds = layout_seconds(session, bus_name, menu_path, arguments.layout_timeout)
        figures.append((f"EventGroup of {arguments.group} open clicks", seconds, before,
                        resident_mib(app.pid), maps.maps() - shown))
        maps.stop()
    return figures


def main():
    arguments = parse_arguments()
    binary = environment.prepared_binary(arguments.binary)
    if not binary:
        return 1
    with load.Recorder() as recorder:
        figures = measure(arguments)
    print(f"binary: {binary}")
    print(f"{'flood':44} {'next GetLayout':>15} {'resident before':>16} {'after':>9} {'maps':>5}")
    for name, seconds, before, after, maps in figures:
        answer = (f"{seconds * 1000:12.1f} ms" if seconds is not None
                  else f"> {arguments.layout_timeout:8g} s")
        print(f"{name:44} {answer} {before:12.1f} MiB {after:5.1f} MiB {maps:5}")
    times = [seconds for _, seconds, _, _, _ in figures]
    if None in times:
        print(f"GetLayout did not answer within {arguments.layout_timeout:g} s "
              f"(goal <= {LAYOUT_GOAL_MS} ms: NOT met)")
    else:
        worst = max(times) * 1000
        print(f"slowest GetLayout {worst:.1f} ms (goal <= {LAYOUT_GOAL_MS} ms: "
              f"{'met' if worst <= LAYOUT_GOAL_MS else 'NOT met'})")
    print(recorder.summary())
    return 0


if __name__ == "__main__":
    sys.exit(main())
