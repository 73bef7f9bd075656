"""What a user sees when kestrane-desktop starts: first start, paired start, a second launch,
a damaged settings file and a machine without a display."""

import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.window_picture import wait_for_setup_page

PANEL_SIZE = (440, 760)
PANEL_STATES = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
# The web process starts cold, so the first paint can take a while.
PAINT_TIMEOUT_SECONDS = 15
PANEL_TIMEOUT_SECONDS = 15
FOCUS_TIMEOUT_SECONDS = 5
HIDDEN_OBSERVATION_SECONDS = 3
START_ERROR_PREFIX = "Kestrane Desktop could not start: "
START_ERROR_STATUS = 101


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def assert_panel_window(self, panel):
        geometry = self.x11.geometry(panel)
        self.assertTrue(geometry.viewable)
        self.assertEqual((geometry.width, geometry.height), PANEL_SIZE)
        self.assertLessEqual(PANEL_STATES, self.x11.wm_state(panel))
        self.assertIn(self.x11.opacity(panel), (None, 1.0))

    def assert_active(self, panel):
        wait_until(
            lambda: self.x11.active_window() == panel and self.x11.focused_window() == panel,
            FOCUS_TIMEOUT_SECONDS,
            message=lambda: f"active window {self.x11.active_window()}, input focus "
            f"{self.x11.focused_window()}; the panel is {panel}",
        )

    def assert_shows_setup_page(self, panel, shot_name):
        wait_for_setup_page(self.session, panel, shot_name, PAINT_TIMEOUT_SECONDS)

    def test_first_start_shows_the_setup_page_focused_without_writing_settings(self):
        app = self.session.start_app()

        panel = app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        self.assert_panel_window(panel)
        self.assert_active(panel)
        self.assert_shows_setup_page(panel, "first-start")
        self.assertFalse(self.session.settings.exists(), self.session.settings.read_text())
        self.assertTrue(app.is_running(), app.stderr_text())

    def test_paired_start_stays_hidden_until_a_second_launch_shows_the_panel(self):
        server = self.enterContext(StandinServer())
        self.session.settings.write({"server": server.url})
        first = self.session.start_app()

        server.wait_for_request("/kestrane?app=1", PAINT_TIMEOUT_SECONDS)
        shown = poll(first.panel_windows, HIDDEN_OBSERVATION_SECONDS)
        self.assertFalse(shown, "the panel mapped at a start with a paired server")

        second = self.session.start_app("--foo", "bar")
        self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
        panel = first.wait_for_panel(FOCUS_TIMEOUT_SECONDS)
        self.assert_active(panel)
        self.assertTrue(first.is_running(), first.stderr_text())

    def test_corrupt_settings_start_like_a_first_start(self):
        server = self.enterContext(StandinServer())
        self.session.settings.write("{not json")
        app = self.session.start_app()

        panel = app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        self.assert_panel_window(panel)
        self.assert_shows_setup_page(panel, "corrupt-settings")
        self.assertEqual(server.paths(), [])

    def test_without_a_display_start_fails_with_status_101_and_a_message(self):
        app = self.session.start_app(unset=("DISPLAY", "WAYLAND_DISPLAY"))

        self.assertEqual(app.wait_exit(15), START_ERROR_STATUS, app.stderr_text())
        text = app.stderr_text()
        self.assertTrue(text.startswith(START_ERROR_PREFIX), text)
        # It says what is missing and what would do: an X11 display, XWayland under Wayland.
        for needed in ("X11 display", "XWayland"):
            self.assertIn(needed, text)


if __name__ == "__main__":
    unittest.main()
