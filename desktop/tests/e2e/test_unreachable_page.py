"""The panel while Home Assistant is away: our own page instead of the engine's error text, the
dashboard back by itself when the server returns, the missing integration, Retry and Change
server, in English and Portuguese, with the stand-in dashboard."""

import os
import subprocess
import sys
import time
import unittest

from harness import Session, StandinServer, colour_distance, poll, wait_until
from harness.images import band_rows, runs
from harness.limits import (
    CHANGE_TIMEOUT_SECONDS,
    PAGE_ON_GRADIENT_TOLERANCE,
    PAINT_TIMEOUT_SECONDS,
    SIZE_TOLERANCE,
    START_TIMEOUT_SECONDS,
)
from harness.links import click
from harness.page_look import (
    BUTTON_HEIGHT,
    COLUMN_LEFT,
    COLUMN_RIGHT,
    CREAM,
    DANGER,
    INK,
    MARK_SIZE,
)
from harness.setup_page import setup_page_problems, shows_address_field
from harness.dashboard import dashboard_html
from harness.dashboard_page import dashboard_problems
from harness.tray import Tray
from harness.window_picture import wait_for_window_picture

DASHBOARD_PATH = "/kestrane?app=1"
# The retries come after 2, 5 and 15 s, then every minute; the server comes back while the
# page is at most at its second step, so the third one finds it.
BACK_OFF_STEP_SECONDS = 15
# A click on Retry loads the dashboard at once.
CLICK_ANSWER_SECONDS = 2
# After a network change the retry comes at once; a check that started while the loopback was
# down may first have to run out its 4 s.
NETWORK_ANSWER_SECONDS = 6
# Past the first two steps of the schedule, the next retry is 15 s away.
PAST_TWO_STEPS_SECONDS = 2 + 5 + 1
OWN_NETWORK_ENV = "KESTRANE_E2E_OWN_NETWORK"
PANEL_PLACE = (1468, 278, 440, 760)

# Where both pill buttons have their full height.
BUTTON_PROBE_X = 60
MARK_RIGHT = COLUMN_LEFT + MARK_SIZE
MIN_TEXT_PIXELS = 100


class FailurePicture:
    """Reads the failure page's parts from a screenshot of the panel."""

    def __init__(self, image):
        self.image = image

    def _near(self, x, y, colour, tolerance=PAGE_ON_GRADIENT_TOLERANCE):
        return colour_distance(self.image.pixel(x, y), colour) <= tolerance

    def retry_rows(self):
        """(top, bottom) of the cream Retry button."""
        return band_rows(self.image, BUTTON_PROBE_X, CREAM, BUTTON_HEIGHT,
                         size_tolerance=SIZE_TOLERANCE)

    def change_rows(self):
        """(top, bottom) of the pale Change server button under Retry: brighter than the page."""
        retry = self.retry_rows()
        if retry is None:
            return None
        below = range(retry[1] + 1, self.image.height - 1)
        lighter = [
            y for y in below
            if sum(self.image.pixel(BUTTON_PROBE_X, y)) - sum(self.image.pixel(12, y)) >= 30
        ]
        for first, last in runs(lighter):
            if abs(last - first + 1 - BUTTON_HEIGHT) <= SIZE_TOLERANCE:
                return first, last
        return None

    def pixels_near(self, colour, top=0, bottom=None):
        bottom = self.image.height - 1 if bottom is None else bottom
        return [
            (x, y)
            for y in range(top, bottom + 1)
            for x in range(COLUMN_LEFT, COLUMN_RIGHT)
            if self._near(x, y, colour)
        ]

    def title(self):
        """The heading: the first band of full-ink text right of the mark's column."""
        retry = self.retry_rows()
        ink = self.pixels_near(INK, bottom=retry[0] - 1 if retry else None)
        bands = [
            (first, last)
            for first, last in runs(sorted({y for x, y in ink if x >= MARK_RIGHT}))
        ]
        if not bands:
            return None
        first, last = bands[0]
        found = [(x, y) for x, y in ink if first <= y <= last]
        if len(found) < MIN_TEXT_PIXELS / 2:
            return None
        xs = [x for x, _ in found]
        return self.image.crop(min(xs), first, max(xs) - min(xs) + 1, last - first + 1)

    def status_pixels(self):
        """The danger-coloured line above the buttons ("Still not reachable.")."""
        retry = self.retry_rows()
        return self.pixels_near(DANGER, bottom=retry[0] - 1 if retry else None)

    def problems(self):
        problems = setup_page_problems(self.image)
        if problems:
            return problems
        if self.retry_rows() is None:
            return ["no Retry button"]
        if self.change_rows() is None:
            return ["no Change server button under Retry"]
        if self.title() is None:
            return ["no title"]
        return []


class UnreachablePageCase(unittest.TestCase):
    def start(self, server_url, lang="en_US.UTF-8", name=None):
        self.session = self.enterContext(Session(name or self.id(), lang=lang))
        self.x11 = self.session.x11
        self.session.settings.write({"server": server_url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)

    def open_panel(self):
        """Shows the panel with a tray click; the panel once it is shown and focused."""
        self.tray.click()
        panel = self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
        geometry = self.x11.geometry(panel)
        self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height), PANEL_PLACE)
        return panel

    def wait_for_failure_page(self, panel, shot_name, check=lambda picture: []):
        found = []

        def problems(image):
            picture = FailurePicture(image)
            found[:] = [picture]
            return picture.problems() or check(picture)

        wait_for_window_picture(self.session, panel, shot_name, problems, PAINT_TIMEOUT_SECONDS,
                                0.25, lambda: f"; stderr:\n{self.app.stderr_text()}")
        return found[0]

    def wait_for_dashboard(self, panel, shot_name):
        wait_for_window_picture(self.session, panel, shot_name, dashboard_problems,
                                PAINT_TIMEOUT_SECONDS, 0.25)

    def click_button(self, panel, rows):
        top, bottom = rows
        click(self.x11, panel, (PANEL_PLACE[2] // 2, (top + bottom) // 2))

    def away_server(self):
        """A stand-in server that was stopped: its port refuses connections."""
        server = StandinServer(dashboard_html=dashboard_html())
        server.start()
        server.stop()
        return server


class UnreachablePageTest(UnreachablePageCase):
    def test_server_away_then_back_by_itself(self):
        away = self.away_server()
        self.start(away.url)
        panel = self.open_panel()
        page = self.wait_for_failure_page(panel, "away")
        self.assertEqual(page.status_pixels(), [])

        back = self.enterContext(StandinServer(dashboard_html=away.dashboard_html, port=away.port))
        returned = time.monotonic()
        back.wait_for_request(DASHBOARD_PATH, BACK_OFF_STEP_SECONDS)
        self.wait_for_dashboard(panel, "back")
        print(f"\ndashboard requested {time.monotonic() - returned:.1f} s after the server returned")
        # Still the panel as it was: shown, focused, in its place.
        self.assertEqual(self.x11.active_window(), panel)
        geometry = self.x11.geometry(panel)
        self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height), PANEL_PLACE)
        self.assertTrue(self.app.is_running(), self.app.stderr_text())
        self.assertNotIn("Could not connect", self.app.stderr_text())

    def test_missing_integration_retry_and_change_server(self):
        server = self.enterContext(StandinServer(dashboard_html=dashboard_html()))
        server.serve("/kestrane", "404: Not Found", "text/plain", 404)
        self.start(server.url)
        panel = self.open_panel()
        missing = self.wait_for_failure_page(panel, "missing")

        # Retry while the integration is still missing: the page comes back and says so.
        requests = server.paths().count(DASHBOARD_PATH)
        self.click_button(panel, missing.retry_rows())
        self.wait_for_failure_page(
            panel, "missing-after-retry",
            lambda picture: [] if len(picture.status_pixels()) >= MIN_TEXT_PIXELS / 2
            else ["no line saying the retry failed"])
        self.assertGreater(server.paths().count(DASHBOARD_PATH), requests)

        server.unserve("/kestrane")
        requests = server.paths().count(DASHBOARD_PATH)
        clicked = time.monotonic()
        self.click_button(panel, missing.retry_rows())
        wait_until(lambda: server.paths().count(DASHBOARD_PATH) > requests, CLICK_ANSWER_SECONDS,
                   message="Retry loaded no dashboard")
        self.assertLess(time.monotonic() - clicked, CLICK_ANSWER_SECONDS)
        self.wait_for_dashboard(panel, "retried")

        # Back to the failure page, then Change server: the setup page, server kept.
        server.serve("/kestrane", "404: Not Found", "text/plain", 404)
        # The keys go where the focus is: to the panel, once it has it back after the reload.
        wait_until(lambda: self.x11.active_window() == panel, CHANGE_TIMEOUT_SECONDS,
                   message="the panel does not have the focus")
        self.x11.run("xdotool", "key", "alt+F4")
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="Alt+F4 did not hide the panel")
        self.tray.open_menu().click_entry(1)  # Reload
        missing = self.wait_for_failure_page(panel, "missing-again")
        self.click_button(panel, missing.change_rows())

        def setup_shows(image):
            problems = setup_page_problems(image)
            # The setup page has a pale button under its cream one too (Back): the address
            # field tells the pages apart.
            if not problems and not shows_address_field(image):
                problems = ["the failure page still shows"]
            return problems

        wait_for_window_picture(self.session, panel, "change-server", setup_shows,
                                PAINT_TIMEOUT_SECONDS, 0.25)
        self.assertEqual(self.session.settings.read(), {"server": server.url})
        # The setup page stays: no retry replaces it.
        requests = server.paths().count(DASHBOARD_PATH)
        self.assertIsNone(poll(lambda: server.paths().count(DASHBOARD_PATH) > requests, 3))

    def test_titles_in_english_and_portuguese(self):
        titles = {}
        for lang in ("en_US.UTF-8", "pt_BR.UTF-8"):
            with self.subTest(lang):
                away = self.away_server()
                server = self.enterContext(StandinServer())
                server.serve("/kestrane", "404: Not Found", "text/plain", 404)
                for kind, url in (("away", away.url), ("missing", server.url)):
                    self.start(url, lang, f"{self.id()}-{kind}-{lang}")
                    panel = self.open_panel()
                    page = self.wait_for_failure_page(panel, f"{kind}-{lang[:2]}")
                    titles[kind, lang] = page.title()
                    self.session.close()
        english_away = titles["away", "en_US.UTF-8"]
        for key, title in titles.items():
            self.assertIsNotNone(title, key)
        # Each title differs from the others: the language and the failure pick the text.
        shapes = {key: (t.width, t.height, t.rgb) for key, t in titles.items()}
        self.assertEqual(len(set(shapes.values())), 4, {k: s[:2] for k, s in shapes.items()})
        self.assertIsNotNone(english_away)


class SelfNavigatingDashboardTest(UnreachablePageCase):
    # The retries' waits, which the dashboard's loads must keep however the failure page came.
    BACK_OFF_SECONDS = [2, 5, 15]
    # Each load follows its wait, then a connection check and the load itself.
    LOADS_TIMEOUT_SECONDS = sum(BACK_OFF_SECONDS) + 30
    # The clocks of the timer and of the stand-in server's arrival times differ by this at most.
    CLOCK_SLACK_SECONDS = 0.05
    GOES_AWAY = """<script>
addEventListener('load', () => {
  location.href = 'kestrane://kestrane.invalid/unreachable.html?reason=refused';
});
</script>"""

    def test_dashboard_that_navigates_to_the_failure_page_is_retried_on_the_back_off(self):
        server = self.enterContext(
            StandinServer(dashboard_html=dashboard_html(extra_html=self.GOES_AWAY)))
        self.start(server.url)
        loads = server.wait_for_requests(DASHBOARD_PATH, len(self.BACK_OFF_SECONDS) + 1,
                                         self.LOADS_TIMEOUT_SECONDS)
        gaps = [later.at - earlier.at for earlier, later in zip(loads, loads[1:])]
        print(f"\ndashboard loads {', '.join(f'{gap:.1f}' for gap in gaps)} s apart")
        for gap, wait in zip(gaps, self.BACK_OFF_SECONDS):
            self.assertGreaterEqual(gap, wait - self.CLOCK_SLACK_SECONDS, gaps)
        self.assertTrue(self.app.is_running(), self.app.stderr_text())


class NetworkChangeTest(UnreachablePageCase):
    """Runs in a network namespace of its own, whose loopback the test takes down and up."""

    def test_network_change_brings_the_dashboard_back_at_once(self):
        if not os.environ.get(OWN_NETWORK_ENV):
            self.run_in_own_network()
            return
        ip_link = lambda state: subprocess.run(["ip", "link", "set", "lo", state], check=True)
        ip_link("up")
        away = self.away_server()
        self.start(away.url)
        clicked = time.monotonic()
        panel = self.open_panel()
        self.wait_for_failure_page(panel, "away")
        time.sleep(max(0.0, clicked + PAST_TWO_STEPS_SECONDS - time.monotonic()))

        back = self.enterContext(StandinServer(dashboard_html=away.dashboard_html, port=away.port))
        ip_link("down")
        ip_link("up")
        changed = time.monotonic()
        back.wait_for_request(DASHBOARD_PATH, NETWORK_ANSWER_SECONDS)
        print(f"\ndashboard requested {time.monotonic() - changed:.1f} s after the network changed")
        self.wait_for_dashboard(panel, "back")

    def run_in_own_network(self):
        """Runs this test again inside `unshare -rn` (a user and network namespace)."""
        if subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode != 0:
            self.skipTest("no network namespace of our own here (unshare -rn fails)")
        result = subprocess.run(
            ["unshare", "-rn", sys.executable, "-m", "unittest", "-v", self.id()],
            env={**os.environ, OWN_NETWORK_ENV: "1"},
            capture_output=True, text=True, timeout=180,
        )
        print(result.stdout[-1000:], result.stderr[-2000:])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
