"""The app's own pages in the panel: in Wide the setup and server-away pages keep their column at a
readable width, centred; after Settings -> Change server the setup page leads back to the stored
server's dashboard, and on a first start it offers no way back."""

import unittest

from harness import Session, StandinServer, colour_distance, poll, wait_until
from harness.dashboard import dashboard_html
from harness.dashboard_page import dashboard_problems
from harness.images import band_rows, runs
from harness.limits import BLOCK_COLOUR_TOLERANCE, SIZE_TOLERANCE, STEP_TIMEOUT_SECONDS
from harness.links import click
from harness.page_look import BUTTON_HEIGHT, CREAM, LABEL
from harness.setup_page import setup_page_problems
from harness.tray import Tray
from harness.window_picture import wait_for_window_picture

DASHBOARD_PATH = "/kestrane?app=1"
SETTINGS_ENTRY = 2  # Open, Reload, Settings…, Quit
WIDE_WIDTH = 1320
# The column in a compact panel: 440 px less 32 px on each side. Wide may give it a little more,
# never the panel's whole width.
COMPACT_COLUMN = 376
READABLE_COLUMN = 520
CENTRE_TOLERANCE = 2
# Whether the Back button has shown up is decided within this time after the page is ready.
NO_BACK_OBSERVATION_SECONDS = 2
# The pale second button is brighter than the page's gradient beside it.
LIGHTER_BY = 30


def cream_span(image):
    """(left, right) of the widest horizontal run of the cream primary button, or None."""
    best = None
    for y in range(0, image.height, 2):
        cream = [x for x in range(image.width)
                 if colour_distance(image.pixel(x, y), CREAM) <= BLOCK_COLOUR_TOLERANCE]
        for first, last in runs(cream):
            if best is None or last - first > best[1] - best[0]:
                best = (first, last)
    return best


def pale_button_below(image, x, below):
    """(top, bottom) of a pale pill button under row below, seen down column x, or None."""
    lighter = [
        y for y in range(below + 1, image.height)
        if sum(image.pixel(x, y)) - sum(image.pixel(max(0, x - 60), y)) >= LIGHTER_BY
    ]
    for first, last in runs(lighter):
        if abs(last - first + 1 - BUTTON_HEIGHT) <= SIZE_TOLERANCE:
            return first, last
    return None


class ButtonPicture:
    """The primary button's place on one of the app's own pages, from a panel screenshot."""

    def __init__(self, image):
        self.image = image
        self.span = cream_span(image)
        self.rows = None
        if self.span and self.span[1] - self.span[0] >= BUTTON_HEIGHT:
            # Clear of the rounded ends and of the centred label.
            self.rows = band_rows(image, self.span[0] + BUTTON_HEIGHT, CREAM, BUTTON_HEIGHT,
                                  BLOCK_COLOUR_TOLERANCE, SIZE_TOLERANCE)

    def problems(self):
        """What keeps the picture from showing the finished button: cream, with its label."""
        if not self.rows:
            return ["no cream button"]
        left, right = self.span
        top, bottom = self.rows
        labelled = any(colour_distance(self.image.pixel(x, y), LABEL) <= 60
                       for y in range(top, bottom + 1) for x in range(left, right + 1, 2))
        return [] if labelled else ["the button shows no label yet"]

    def back_rows(self):
        """Where the pale Back button sits under the cream one, or None."""
        if not self.rows:
            return None
        return pale_button_below(self.image, self.span[0] + BUTTON_HEIGHT, self.rows[1])


class WidePanelPagesTest(unittest.TestCase):
    def start(self, settings):
        self.session = self.enterContext(Session(self.id()))
        self.session.settings.write(settings)
        self.app = self.session.start_app()

    def wait_for_button(self, panel, shot_name):
        found = []

        def problems(image):
            found[:] = [ButtonPicture(image)]
            return found[0].problems()

        wait_for_window_picture(self.session, panel, shot_name, problems, STEP_TIMEOUT_SECONDS,
                                0.25, lambda: f"; stderr:\n{self.app.stderr_text()}")
        return found[0]

    def assert_readable_and_centred(self, panel, picture):
        self.assertEqual(self.session.x11.geometry(panel).width, WIDE_WIDTH)
        left, right = picture.span
        width = right - left + 1
        self.assertGreaterEqual(width, COMPACT_COLUMN - 2 * BUTTON_HEIGHT)
        self.assertLessEqual(width, READABLE_COLUMN, f"the button runs {width} px wide")
        self.assertLessEqual(abs(left - (WIDE_WIDTH - 1 - right)), CENTRE_TOLERANCE,
                             f"button at {left}..{right} in a {WIDE_WIDTH} px panel")

    def test_setup_page_in_wide(self):
        self.start({"size": "wide"})
        panel = self.app.wait_for_panel(STEP_TIMEOUT_SECONDS)
        picture = self.wait_for_button(panel, "setup-wide")
        self.assert_readable_and_centred(panel, picture)

    def test_server_away_page_in_wide(self):
        away = StandinServer(dashboard_html=dashboard_html())
        away.start()
        away.stop()
        self.start({"server": away.url, "size": "wide"})
        tray = Tray(self.session, self.app)
        tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        tray.click()
        panel = self.app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS)
        picture = self.wait_for_button(panel, "away-wide")
        self.assert_readable_and_centred(panel, picture)


class SetupWayBackTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def wait_for_setup(self, panel, shot_name, check):
        found = []

        def problems(image):
            found[:] = [ButtonPicture(image)]
            return setup_page_problems(image) or found[0].problems() or check(found[0])

        wait_for_window_picture(self.session, panel, shot_name, problems, STEP_TIMEOUT_SECONDS,
                                0.25, lambda: f"; stderr:\n{self.app.stderr_text()}")
        return found[0]

    def test_change_server_then_back_to_the_dashboard(self):
        server = self.enterContext(StandinServer(dashboard_html=dashboard_html()))
        self.session.settings.write({"server": server.url, "size": "compact", "opacity": 1.0})
        stored = self.session.settings.read_text()
        self.app = self.session.start_app()
        tray = Tray(self.session, self.app)
        tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        server.wait_for_request(DASHBOARD_PATH, STEP_TIMEOUT_SECONDS)

        tray.open_menu().click_entry(SETTINGS_ENTRY)
        wait_until(lambda: self.x11.windows(name="^Kestrane Settings$", pid=self.app.pid),
                   STEP_TIMEOUT_SECONDS, message=self.app.stderr_text)
        # The page reads the settings before it answers to keys: size, slider, switch, Change.
        self.x11.run("xdotool", "key", "--delay", "150", "Tab", "Tab", "Tab", "Tab", "space")
        panel = self.app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS)
        setup = self.wait_for_setup(
            panel, "setup-after-change",
            lambda picture: [] if picture.back_rows() else ["no Back button"])
        loads = server.paths().count(DASHBOARD_PATH)

        top, bottom = setup.back_rows()
        left, right = setup.span
        click(self.x11, panel, ((left + right) // 2, (top + bottom) // 2))
        wait_until(lambda: server.paths().count(DASHBOARD_PATH) > loads, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"the dashboard was not asked for again: {server.paths()}")
        wait_for_window_picture(self.session, panel, "dashboard-again", dashboard_problems,
                                STEP_TIMEOUT_SECONDS, 0.25)
        self.assertEqual(self.session.settings.read_text(), stored)

    def test_first_start_offers_no_way_back(self):
        self.app = self.session.start_app()
        panel = self.app.wait_for_panel(STEP_TIMEOUT_SECONDS)
        self.wait_for_setup(panel, "first-start", lambda picture: [])

        def back_shows():
            geometry = self.x11.geometry(panel)
            picture = ButtonPicture(self.session.screenshot("first-start-later").crop(
                geometry.x, geometry.y, geometry.width, geometry.height))
            return picture.back_rows() is not None

        self.assertFalse(poll(back_shows, NO_BACK_OBSERVATION_SECONDS, 0.25))


if __name__ == "__main__":
    unittest.main()
