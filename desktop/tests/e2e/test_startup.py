"""What a user sees when kestrane-desktop starts: first start, paired start, a second launch,
a damaged settings file, a machine without a display, and --help and --version."""

import os
import re
import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.dashboard import dashboard_html
from harness.limits import PAINT_TIMEOUT_SECONDS, PANEL_TIMEOUT_SECONDS
from harness.window_picture import wait_for_setup_page

PANEL_SIZE = (440, 760)
PANEL_STATES = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
FOCUS_TIMEOUT_SECONDS = 5
HIDDEN_OBSERVATION_SECONDS = 3
START_ERROR_PREFIX = "Kestrane Desktop could not start: "
START_ERROR_STATUS = 101
EXIT_TIMEOUT_SECONDS = 10
# What the options print on standard output; the version is the one the build was made with.
VERSION_LINE = re.compile(r"kestrane-desktop (\d+\.\d+\.\d+\S*)\n")
INFORMATION_OPTIONS = ("--version", "--help", "-h")


def expected_output(option):
    """A check of what option printed: None when it is right, otherwise what is wrong."""
    if option == "--version":
        def check(text):
            match = VERSION_LINE.fullmatch(text)
            if not match:
                return f"not one version line: {text!r}"
            wanted = os.environ.get("KESTRANE_EXPECTED_VERSION")
            if wanted and match.group(1) != wanted:
                return f"version {match.group(1)}, built as {wanted}"
            return None
    else:
        def check(text):
            if not text.startswith("Usage: kestrane-desktop") or "--version" not in text:
                return f"no usage: {text!r}"
            return None
    return check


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


class InformationOptionsTest(unittest.TestCase):
    """--help, -h and --version print and end with status 0 before the program touches a display
    or a running instance."""

    def setUp(self):
        self.session = self.enterContext(Session(self.id()))

    def run_option(self, option, **start):
        app = self.session.start_app(option, **start)
        status = app.wait_exit(EXIT_TIMEOUT_SECONDS)
        self.assertEqual(status, 0, app.stderr_text())
        problem = expected_output(option)(app.stdout_text())
        self.assertIsNone(problem, option)
        self.assertEqual(app.stderr_text(), "", option)
        return app

    def test_without_an_instance_they_print_and_start_nothing(self):
        for option in INFORMATION_OPTIONS:
            with self.subTest(option=option):
                self.run_option(option)
                self.assertEqual(self.session.x11.windows(visible_only=False), [])
                self.assertFalse(self.session.settings.exists())

    def test_without_a_display_they_still_print(self):
        for option in INFORMATION_OPTIONS:
            with self.subTest(option=option):
                self.run_option(option, unset=("DISPLAY", "WAYLAND_DISPLAY"))

    def test_a_running_instance_keeps_its_panel_hidden(self):
        server = self.enterContext(StandinServer(dashboard_html()))
        self.session.settings.write({"server": server.url})
        first = self.session.start_app()
        server.wait_for_request("/kestrane?app=1", PAINT_TIMEOUT_SECONDS)

        for option in INFORMATION_OPTIONS:
            with self.subTest(option=option):
                self.run_option(option)
        shown = poll(first.panel_windows, HIDDEN_OBSERVATION_SECONDS)
        self.assertFalse(shown, "an information option showed the running instance's panel")
        self.assertTrue(first.is_running(), first.stderr_text())


if __name__ == "__main__":
    unittest.main()
