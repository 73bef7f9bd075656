"""The shared stand-in Home Assistant dashboard (a real dashboard's height, cards, timers)."""

import os
import subprocess
import sys
import tempfile

from .images import colour_distance, hex_colour

MAKER_ENV = "KESTRANE_DASHBOARD_MAKER"
# The repository's sibling folder "shared" holds the generator when the variable is not set.
DEFAULT_MAKER = os.path.join(os.path.dirname(__file__), *[os.pardir] * 5, "shared", "fixtures",
                             "dashboard", "make_dashboard.py")
HEADER = hex_colour("#03a9f4")
HEADER_HEIGHT = 48
BACKGROUND = hex_colour("#fafafa")
COLOUR_TOLERANCE = 12


def shared_dashboard_html():
    """The page as make_dashboard.py writes it with its default cards."""
    maker = os.environ.get(MAKER_ENV) or os.path.normpath(DEFAULT_MAKER)
    with tempfile.TemporaryDirectory(prefix="kestrane-dashboard-") as folder:
        out = os.path.join(folder, "dashboard.html")
        subprocess.run([sys.executable, maker, out], check=True, capture_output=True)
        with open(out, encoding="utf-8") as page:
            return page.read()


def dashboard_problems(panel):
    """What keeps a panel screenshot from being the shared dashboard; empty when it is."""
    header = panel.pixel(panel.width // 2, HEADER_HEIGHT // 2)
    if colour_distance(header, HEADER) > COLOUR_TOLERANCE:
        return [f"no dashboard header: {header}, not {HEADER}"]
    return []
