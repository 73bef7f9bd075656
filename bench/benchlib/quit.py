"""How long the app takes to end when the user picks Quit in its tray menu."""

import subprocess
import time

from harness import wait_until
from harness.processes import is_alive
from harness.tray import Tray

from . import process_tree

QUIT_ENTRY = 3  # Open, Reload, Settings…, Quit
GONE_TIMEOUT_SECONDS = 10
POLL_SECONDS = 0.002


def time_quit(session, app):
    """(seconds from the click on Quit to the app and every process it started gone, the app's
    exit status). The pointer waits on the entry before the timed click."""
    tree = process_tree.with_descendants([app.pid])
    menu = Tray(session, app).open_menu()
    entry = menu.layout.entries[QUIT_ENTRY]
    x = menu.geometry.x + menu.geometry.width // 2
    y = menu.geometry.y + (entry.top + entry.bottom) // 2
    session.x11.run("xdotool", "mousemove", str(x), str(y))
    # The click's own program is not waited for: it lingers after the click has gone out.
    started = time.monotonic()
    clicker = subprocess.Popen(["xdotool", "click", "1"], env=session.env)
    wait_until(lambda: not any(is_alive(pid) for pid in tree), GONE_TIMEOUT_SECONDS, POLL_SECONDS,
               lambda: f"still running: {[pid for pid in tree if is_alive(pid)]}")
    elapsed = time.monotonic() - started
    clicker.wait(GONE_TIMEOUT_SECONDS)
    return elapsed, app.wait_exit(GONE_TIMEOUT_SECONDS)

