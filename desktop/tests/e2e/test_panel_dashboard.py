"""The panel with a dashboard shaped like real ones (the stand-in dashboard): its size and
place whatever the page's length and the scale, its own pop-ups (drop-down, context menu), a
script's window.open after an await, and the first frames it shows."""

import os
import time
import unittest

from harness import Session, StandinBrowser, StandinServer, colour_distance, poll, wait_until
from harness.dashboard import (
    BACKGROUND,
    HEADER,
    SHORT_CARDS,
    UPDATES_PATH,
    camera_html,
    dashboard_html,
    fixed_places,
)
from harness.frames import FrameRecorder
from harness.limits import (
    CHANGE_TIMEOUT_SECONDS,
    DASHBOARD_COLOUR_TOLERANCE,
    HANDOVER_TIMEOUT_SECONDS,
    PAINT_TIMEOUT_SECONDS,
    START_TIMEOUT_SECONDS,
)
from harness.processes import spawn, stop
from harness.setup_page import GRADIENT_TOP
from harness.tray import RIGHT, Tray

DASHBOARD_PATH = "/kestrane?app=1"
COMPACT_SIZE = (440, 760)
MARGIN = 12
# WebKit drops its picture of a page hidden for 10 s.
LONG_HIDE_SECONDS = 11
# The "Open history" button opens its window 1.5 s after the click.
DELAYED_OPEN_ADDRESS = "/history?from=button"
OTHER_WINDOW_TITLE = "Another program"
# A point on the first card, away from its text and the controls above it.
CARD_POINT = (150, 200)
DESKTOP = (0, 0, 0)
RELOAD = 1


def placement(workarea, scale, icon=None):
    """Where the compact panel goes: size and position in physical pixels, by the placement
    rule (against the right edge of the work area, a margin of 12 logical pixels, cut to fit;
    above or below the tray icon)."""
    left, top, width, height = workarea
    m = MARGIN * scale
    w = min(COMPACT_SIZE[0] * scale, width - 2 * m)
    h = min(COMPACT_SIZE[1] * scale, height - 2 * m)
    x = left + width - w - m
    y = top + height - h - m
    if icon is not None:
        cx, cy = icon.x + icon.width / 2, icon.y + icon.height / 2
        if cy >= top + height:
            pass
        elif cy <= top:
            y = top + m
        elif cx <= left:
            x = left + m
        elif cx >= left + width or cy >= top + height / 2:
            pass
        else:
            y = top + m
    return tuple(int(round(value)) for value in (x, y, w, h))


class DashboardPanel(unittest.TestCase):
    """A session whose user paired a stand-in server serving the stand-in dashboard."""

    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11
        self.places = fixed_places()

    def start_app(self, cards=None, scale=None):
        self.server = self.enterContext(StandinServer(dashboard_html(cards)))
        self.browser = StandinBrowser(self.session)
        self.session.settings.write({"server": self.server.url})
        env = {"GDK_SCALE": str(scale)} if scale else None
        self.app = self.session.start_app(env=env)
        self.tray = Tray(self.session, self.app)
        self.icon = self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        return self.app

    def wait_shown_focused(self):
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def assert_shown_focused(self, panel, when):
        self.assertIn(panel, self.app.panel_windows(), f"the panel hid {when}")
        self.assertEqual(self.x11.active_window(), panel, f"another window is active {when}")
        self.assertEqual(self.x11.focused_window(), panel, f"the panel lost the focus {when}")

    def wait_hidden(self):
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"the panel still shows; {self.app!r}")

    def panel_picture(self, panel):
        geometry = self.x11.geometry(panel)
        return self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width, geometry.height)

    def wait_for_dashboard(self, panel, shot_name):
        """Waits until the panel shows the dashboard's header; saves the screen as shot_name."""

        def painted():
            self.session.screenshot(shot_name)
            return shows_dashboard(self.panel_picture(panel))

        wait_until(painted, PAINT_TIMEOUT_SECONDS, 0.25,
                   lambda: f"{shot_name}.png shows no dashboard; stderr:\n{self.app.stderr_text()}")

    def click_page(self, panel, place, button=1):
        """Clicks at place, in CSS pixels inside the page (the panel runs at scale 1)."""
        geometry = self.x11.geometry(panel)
        x, y = place
        self.x11.run("xdotool", "mousemove", str(geometry.x + x), str(geometry.y + y),
                     "click", str(button))

    def app_windows(self):
        """The app's mapped windows of any kind (pop-ups included)."""
        found = self.x11.run("xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid),
                             check=False)
        return sorted(int(line) for line in found.split() if line.isdigit())

    def open_popup(self, panel, place, what, button=1):
        """Clicks the page at place and returns the windows that the click mapped."""
        before = set(self.app_windows())
        self.click_page(panel, place, button)
        return wait_until(
            lambda: [window for window in self.app_windows() if window not in before],
            CHANGE_TIMEOUT_SECONDS,
            message=lambda: f"no {what} opened; windows {self.app_windows()}; "
            f"stderr:\n{self.app.stderr_text()}",
        )

    def wait_popup_closed(self, popups, what):
        wait_until(lambda: not set(popups) & set(self.app_windows()), CHANGE_TIMEOUT_SECONDS,
                   message=f"the {what} stays open")

    def start_other_window(self):
        other = spawn(["xev", "-name", OTHER_WINDOW_TITLE, "-geometry", "300x200+100+100"],
                      self.session.env, self.session.artifact_path("xev.log"))
        self.addCleanup(stop, other)
        return wait_until(lambda: self.x11.windows(name=f"^{OTHER_WINDOW_TITLE}$"),
                          START_TIMEOUT_SECONDS, message="xev's window did not map")[0]


def shows_dashboard(picture):
    """The dashboard's blue header runs across the top of the panel."""
    return all(
        colour_distance(picture.pixel(x, 4), HEADER) <= DASHBOARD_COLOUR_TOLERANCE
        for x in (4, picture.width // 2, picture.width - 40)
    )


class PlacementTest(DashboardPanel):
    def test_long_and_short_pages_get_the_placed_size_at_scale_1_and_2(self):
        for scale in (1, 2):
            for name, cards in (("long", None), ("short", SHORT_CARDS)):
                with self.subTest(scale=scale, page=name):
                    app = self.start_app(cards, scale)
                    try:
                        expected = placement(self.x11.workarea(), scale, self.x11.geometry(self.icon))
                        # Placed anew at every show: the second show must not follow the page either.
                        for show in (1, 2):
                            self.tray.click()
                            panel = self.wait_shown_focused()
                            self.wait_for_dashboard(panel, f"scale-{scale}-{name}-show-{show}")
                            geometry = self.x11.geometry(panel)
                            self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height),
                                             expected)
                            self.tray.click()
                            self.wait_hidden()
                    finally:
                        app.terminate()


class OwnPopupsTest(DashboardPanel):
    def test_drop_down_and_context_menu_keep_the_panel_until_another_window_takes_the_focus(self):
        self.start_app()
        other = self.start_other_window()
        self.tray.click()
        panel = self.wait_shown_focused()
        self.wait_for_dashboard(panel, "dashboard")
        select = self.places["mode"]
        before = self.panel_picture(panel).crop(select[0] - 60, select[1] - 12, 120, 24)

        popups = self.open_popup(panel, select, "drop-down")
        self.session.screenshot("drop-down-open")
        self.assert_shown_focused(panel, "with the drop-down open")
        # Its middle row is the second of its three choices.
        drop_down = self.x11.geometry(popups[0])
        self.x11.run("xdotool", "mousemove", str(drop_down.x + drop_down.width // 2),
                     str(drop_down.y + drop_down.height // 2), "click", "1")
        self.wait_popup_closed(popups, "drop-down")
        self.assert_shown_focused(panel, "after a choice in the drop-down")
        wait_until(
            lambda: self.panel_picture(panel).crop(select[0] - 60, select[1] - 12, 120, 24).rgb
            != before.rgb,
            CHANGE_TIMEOUT_SECONDS,
            message="the drop-down's choice does not show",
        )
        self.session.screenshot("drop-down-chosen")

        popups = self.open_popup(panel, CARD_POINT, "context menu", RIGHT)
        self.session.screenshot("context-menu-open")
        self.assert_shown_focused(panel, "with the context menu open")
        self.x11.run("xdotool", "key", "Escape")
        self.wait_popup_closed(popups, "context menu")
        self.assert_shown_focused(panel, "after the context menu closed")

        self.x11.run("xdotool", "windowactivate", "--sync", str(other))
        self.wait_hidden()

    def test_focus_taken_while_the_drop_down_is_open_hides_the_panel_when_it_closes(self):
        self.start_app()
        other = self.start_other_window()
        self.tray.click()
        panel = self.wait_shown_focused()
        self.wait_for_dashboard(panel, "dashboard")

        popups = self.open_popup(panel, self.places["mode"], "drop-down")
        self.x11.run("xdotool", "windowactivate", str(other))
        wait_until(lambda: self.x11.focused_window() == other, CHANGE_TIMEOUT_SECONDS,
                   message="the other window did not get the focus")
        self.x11.run("xdotool", "key", "Escape")
        self.wait_popup_closed(popups, "drop-down")
        self.wait_hidden()


class DelayedWindowOpenTest(DashboardPanel):
    def test_window_open_after_an_await_goes_to_the_browser_without_a_window(self):
        self.start_app()
        self.tray.click()
        panel = self.wait_shown_focused()
        self.wait_for_dashboard(panel, "dashboard")
        windows_before = self.app_windows()
        requests_before = self.server.paths()

        self.click_page(panel, self.places["open-later"])

        address = f"{self.server.url}{DELAYED_OPEN_ADDRESS}"
        wait_until(lambda: self.browser.addresses(), HANDOVER_TIMEOUT_SECONDS,
                   message=lambda: f"nothing reached the browser; stderr:\n"
                   f"{self.app.stderr_text()}")
        self.assertEqual(self.browser.addresses(), [address])
        self.assertEqual(self.app_windows(), windows_before)
        self.assertEqual(self.server.paths(), requests_before)
        self.wait_for_dashboard(panel, "after-window-open")


class FirstFramesTest(DashboardPanel):
    """Every frame the panel's place shows is the desktop, the page, or the page's own
    background colour before the page paints: never the toolkit's grey nor the web view's
    white. The frames are kept as PNG files."""

    def assert_no_flash(self, frames, is_page, name, background=None):
        folder = self.session.artifact_path(f"frames-{name}")
        os.makedirs(folder, exist_ok=True)
        for index, frame in enumerate(frames):
            frame.image.save_png(os.path.join(folder, f"{index:03d}-{frame.seconds:.3f}s.png"))

        def look(image):
            if is_page(image):
                return "page"
            if is_desktop(image):
                return "desktop"
            if background and is_plain(image, background):
                return "page background"
            return "other"

        looks = [look(frame.image) for frame in frames]
        self.assertIn("page", looks, f"the page never showed; see {folder}")
        self.assertNotIn("other", looks, f"frames {looks}; see {folder}")

    def test_first_start_shows_the_setup_page_as_its_first_frame(self):
        place = placement(self.x11.workarea(), 1)
        with FrameRecorder(self.session.display, place) as recorder:
            app = self.session.start_app()
            panel = app.wait_for_panel(START_TIMEOUT_SECONDS)
            wait_until(lambda: recorder.frames and shows_setup_page(recorder.frames[-1].image),
                       PAINT_TIMEOUT_SECONDS, message="the setup page never painted")
            poll(lambda: False, 0.5)
        self.assertEqual(self.x11.geometry(panel)[:4], place)
        self.assert_no_flash(recorder.frames, shows_setup_page, "first-start")

    def test_first_show_and_a_reload_of_the_dashboard_show_no_blank_frame(self):
        self.start_app()
        place = placement(self.x11.workarea(), 1, self.x11.geometry(self.icon))
        with FrameRecorder(self.session.display, place) as recorder:
            self.tray.click()
            panel = self.wait_shown_focused()
            self.wait_for_dashboard(panel, "first-show")
        self.assert_no_flash(recorder.frames, shows_dashboard, "first-show", BACKGROUND)

        self.tray.click()
        self.wait_hidden()
        loads = self.server.paths().count(DASHBOARD_PATH)
        menu = self.tray.open_menu()
        with FrameRecorder(self.session.display, place) as recorder:
            menu.click_entry(RELOAD)
            panel = self.wait_shown_focused()
            wait_until(lambda: self.server.paths().count(DASHBOARD_PATH) > loads,
                       CHANGE_TIMEOUT_SECONDS, message="the dashboard was not loaded again")
            self.wait_for_dashboard(panel, "reloaded")
            poll(lambda: False, 0.5)
        self.assert_no_flash(recorder.frames, shows_dashboard, "reload", BACKGROUND)


    def test_after_a_long_hide_no_frame_is_blank_or_black(self):
        """Hidden past the pause of its page and past WebKit dropping its picture of the page,
        the panel shows the dashboard from its first frame on, at either scale. Which moment of
        the page that first frame shows is test_live_panel's to judge: its page numbers every
        frame, this one's cannot."""
        for scale in (1, 2):
            with self.subTest(scale=scale):
                self.start_app(scale=scale)
                self.tray.click()
                panel = self.wait_shown_focused()
                self.wait_for_dashboard(panel, f"scale-{scale}-before-the-hide")
                time.sleep(0.5)  # lets the toggle guard of the focus loss pass
                place = self.x11.geometry(panel)[:4]
                self.tray.click()
                self.wait_hidden()
                time.sleep(LONG_HIDE_SECONDS)
                with FrameRecorder(self.session.display, place) as recorder:
                    self.tray.click()
                    panel = self.wait_shown_focused()
                    self.wait_for_dashboard(panel, f"scale-{scale}-after-a-long-hide")
                self.assert_no_flash(recorder.frames, shows_dashboard,
                                     f"scale-{scale}-after-a-long-hide", BACKGROUND)
                self.app.terminate()


def is_desktop(picture):
    """Nothing but the desktop in the upper half (the tray menu may cover the lower corner)."""
    return all(
        colour_distance(picture.pixel(x, y), DESKTOP) <= DASHBOARD_COLOUR_TOLERANCE
        for x in (0, picture.width // 2, picture.width - 1)
        for y in (0, picture.height // 4, picture.height // 2)
    )


def is_plain(picture, colour):
    """All of one colour, exactly (the dashboard's background is close to white and to the
    toolkit's grey)."""
    return all(
        colour_distance(picture.pixel(x, y), colour) <= 2
        for x in (0, picture.width // 2, picture.width - 1)
        for y in (0, picture.height // 4, picture.height // 2)
    )


def shows_setup_page(picture):
    return colour_distance(picture.pixel(4, 4), GRADIENT_TOP) <= DASHBOARD_COLOUR_TOLERANCE


# Reports the first card's state each time a pushed change rewrites it.
UPDATE_REPORTER = """<script>
const firstState = document.querySelector("ha-card .state");
const initialState = firstState.textContent;
new MutationObserver(() => {
  if (firstState.textContent !== initialState)
    fetch("/report?updated=" + encodeURIComponent(firstState.textContent));
}).observe(firstState, {childList: true, characterData: true, subtree: true});
</script>"""


class LiveDashboardTest(DashboardPanel):
    """What a real dashboard does besides its own page: state changes over a WebSocket and cards
    that frame another origin (a camera, a web page card)."""

    def start_live_app(self, **page):
        self.server = self.enterContext(StandinServer(dashboard_html(**page)))
        self.server.serve_updates()
        self.browser = StandinBrowser(self.session)
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.icon = self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        self.tray.click()
        panel = self.wait_shown_focused()
        self.wait_for_dashboard(panel, "live-dashboard")
        return panel

    def test_state_changes_pushed_over_a_websocket_reach_the_shown_page(self):
        panel = self.start_live_app(live_updates=True, extra_html=UPDATE_REPORTER)
        socket = self.server.wait_for_request(UPDATES_PATH, PAINT_TIMEOUT_SECONDS)
        self.assertEqual(socket.headers.get("Upgrade", "").lower(), "websocket", socket.headers)
        self.server.wait_for_request("/report?updated=", PAINT_TIMEOUT_SECONDS, prefix=True)
        self.assert_shown_focused(panel, "while the dashboard updates")
        self.assertEqual(self.browser.addresses(), [])
        self.assertTrue(self.app.is_running(), self.app.stderr_text())

    def test_a_frame_of_another_origin_loads_in_place_and_opens_no_browser(self):
        # Another port is another origin.
        camera = self.enterContext(StandinServer())
        camera.serve("/camera", camera_html())
        self.start_live_app(frame_origin=camera.url)
        try:
            camera.wait_for_request("/camera", PAINT_TIMEOUT_SECONDS)
        finally:
            self.assertEqual(self.browser.addresses(), [], "the frame went to the browser")


if __name__ == "__main__":
    unittest.main()
