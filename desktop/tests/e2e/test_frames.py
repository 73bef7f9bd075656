"""Frames of the dashboard that another origin serves (a web-page card, a camera, a chart): they
load in place whenever the dashboard loads, hidden or shown, send nothing to the browser and
reach no command; the panel's own links to other origins still go to the browser."""

import unittest
from urllib.parse import unquote

from harness import Session, StandinBrowser, StandinServer, colour_distance, wait_until
from harness.dashboard import dashboard_html
from harness.limits import (
    DASHBOARD_COLOUR_TOLERANCE,
    FRAME_CHANGE_TIMEOUT_SECONDS,
    START_TIMEOUT_SECONDS,
)
from harness.links import click
from harness.tray import Tray

DASHBOARD_PATH = "/kestrane?app=1"
CARD_PATH = "/card"
AWAY_PATH = "/away"
RELOAD = 1
CARD_COLOUR = (0xC0, 0x39, 0x2B)
# Where the frame and the link sit in the panel, in CSS pixels (the panel runs at scale 1).
CARD_BOX = (10, 10, 200, 120)  # left, bottom, width, height
AWAY_BOX = (10, 10, 150, 60)  # right, bottom, width, height
BRIDGE = "kestrane://bridge.kestrane.invalid/invoke"

# The card's page reports that it loaded, whether it sees the bridge object, and what a call
# of the bridge endpoint gave it.
CARD_HTML = f"""<!doctype html>
<html><head><meta charset="utf-8"><title>Camera</title></head>
<body style="margin:0; background:#c0392b; color:#fff">Camera
<script>
const report = (what) => fetch('/report?' + what);
report('loaded');
report('bridge-object=' + typeof window.__KESTRANE__);
fetch('{BRIDGE}', {{method: 'POST', body: JSON.stringify({{command: 'get_settings', args: null}})}})
  .then((answer) => answer.text())
  .then((text) => report('bridge-answered=' + encodeURIComponent(text)),
        () => report('bridge-refused'));
</script></body></html>
"""


def dashboard_with_card(card_origin):
    """The stand-in dashboard with a card framing a page of card_origin, and a link there."""
    left, bottom, width, height = CARD_BOX
    right, away_bottom, away_width, away_height = AWAY_BOX
    return dashboard_html(extra_html=f"""
<iframe title="Camera" src="{card_origin}{CARD_PATH}" style="position:fixed; z-index:5;
  left:{left}px; bottom:{bottom}px; width:{width}px; height:{height}px; border:0"></iframe>
<a href="{card_origin}{AWAY_PATH}" style="position:fixed; z-index:5; display:block;
  right:{right}px; bottom:{away_bottom}px; width:{away_width}px; height:{away_height}px;
  background:#333; color:#fff">Away</a>
""")


class FramedCardTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11
        self.card_server = self.enterContext(StandinServer())
        self.card_server.serve(CARD_PATH, CARD_HTML)
        self.server = self.enterContext(
            StandinServer(dashboard_with_card(self.card_server.url)))
        self.browser = StandinBrowser(self.session)
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)

    def card_reports(self, prefix):
        return [path for path in self.card_server.paths() if path.startswith("/report?" + prefix)]

    def wait_for_card_loads(self, count, when):
        """Waits until the card has loaded count times and told each time what the bridge
        gave it."""

        def loaded():
            return (self.card_server.paths().count(CARD_PATH) >= count
                    and len(self.card_reports("bridge-object=")) >= count
                    and len(self.card_reports("bridge-answered")) + len(
                        self.card_reports("bridge-refused")) >= count)

        wait_until(loaded, START_TIMEOUT_SECONDS, message=lambda: (
            f"the card did not load {when}; card server saw {self.card_server.paths()}; "
            f"browser got {self.browser.addresses()}; stderr:\n{self.app.stderr_text()}"))

    def assert_browser_got_nothing(self, when):
        self.assertEqual(self.browser.addresses(), [], f"addresses handed to the browser {when}")

    def card_shows(self, panel):
        geometry = self.x11.geometry(panel)
        left, bottom, width, height = CARD_BOX
        x = left + width // 2
        y = geometry.height - bottom - height // 2
        picture = self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width,
                                             geometry.height)
        return colour_distance(picture.pixel(x, y), CARD_COLOUR) <= DASHBOARD_COLOUR_TOLERANCE

    def test_card_of_another_origin_loads_in_place_at_start_show_and_reload(self):
        self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        self.wait_for_card_loads(1, "while the panel is hidden")
        self.assert_browser_got_nothing("at start")

        self.tray.click()
        panel = self.app.wait_for_focused_panel(FRAME_CHANGE_TIMEOUT_SECONDS)
        wait_until(lambda: self.card_shows(panel), FRAME_CHANGE_TIMEOUT_SECONDS, 0.25,
                   lambda: f"{self.session.screenshot('shown')} shows no card")
        self.assert_browser_got_nothing("at show")

        self.tray.open_menu().click_entry(RELOAD)
        self.wait_for_card_loads(2, "after Reload")
        panel = self.app.wait_for_focused_panel(FRAME_CHANGE_TIMEOUT_SECONDS)
        wait_until(lambda: self.card_shows(panel), FRAME_CHANGE_TIMEOUT_SECONDS, 0.25,
                   lambda: f"{self.session.screenshot('reloaded')} shows no card")
        self.assert_browser_got_nothing("after Reload")

        self.assertEqual(set(self.card_reports("bridge-object=")), {"/report?bridge-object=undefined"})
        answered = [unquote(path) for path in self.card_reports("bridge-answered")]
        self.assertEqual(answered, [], "the card reached the bridge")

    def test_link_of_the_dashboard_to_the_card_origin_goes_to_the_browser(self):
        self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        self.wait_for_card_loads(1, "at start")
        self.tray.click()
        panel = self.app.wait_for_focused_panel(FRAME_CHANGE_TIMEOUT_SECONDS)
        wait_until(lambda: self.card_shows(panel), FRAME_CHANGE_TIMEOUT_SECONDS, 0.25,
                   lambda: f"{self.session.screenshot('shown')} shows no card")
        geometry = self.x11.geometry(panel)
        right, bottom, width, height = AWAY_BOX

        click(self.x11, panel, (geometry.width - right - width // 2,
                                geometry.height - bottom - height // 2))

        away = f"{self.card_server.url}{AWAY_PATH}"
        wait_until(lambda: self.browser.addresses(), FRAME_CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"the browser got nothing; stderr:\n{self.app.stderr_text()}")
        self.assertEqual(self.browser.addresses(), [away])
        self.assertNotIn(AWAY_PATH, self.card_server.paths())
        self.assertTrue(self.card_shows(panel), "the panel left the dashboard")


if __name__ == "__main__":
    unittest.main()
