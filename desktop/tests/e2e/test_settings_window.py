"""The settings window the way a user meets it: opened from the tray menu in the user's language,
one window however often it is asked for, brought back when minimized; its transparency slider
and size choice changing the panel beside the tray icon while the settings window keeps the
focus, the panel staying below it and going when the user leaves it; Change closing it and
showing the setup page."""

import unittest

from harness import Session, StandinServer, colour_distance, hex_colour, poll, wait_until
from harness import processes
from harness.dashboard import dashboard_html
from harness.limits import STEP_TIMEOUT_SECONDS
from harness.processes import spawn, stop
from harness.settings_page import chosen_size_framed
from harness.tray import Tray
from harness.window_picture import wait_for_setup_page

SETTINGS_ENTRY = 2  # Open, Reload, Settings…, Quit
INNER_SIZE = (520, 830)
SCREEN = (1920, 1080)
# GTK centres the window's own area; the window manager's frame may shift it a little.
CENTRE_TOLERANCE = 30
WIDE_SIZE = (1320, 760)
COMPACT_SIZE = (440, 760)
OTHER_WINDOW_TITLE = "Another program"
UNOFFERED_ACTIONS = ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                     "_NET_WM_ACTION_RESIZE")
# The slider's thumb at 95 in the window (the mac look).
SLIDER_95 = (378, 392)
# The mac look's light accent.
ACCENT = (0, 122, 255)
# _MOTIF_WM_HINTS: flags (functions, decorations), functions MOVE | CLOSE.
MOTIF_FUNCTIONS = ("0x3", "0x24")
# What GTK and GLib write when a window of theirs is destroyed behind their backs.
DESTROYED_WINDOW_COMPLAINTS = ("unexpectedly destroyed", "CRITICAL", "WARNING", "assertion")


class SettingsWindowTest(unittest.TestCase):
    lang = "en_US.UTF-8"
    title = "Kestrane Settings"

    @classmethod
    def setUpClass(cls):
        cls.dashboard = dashboard_html()

    def setUp(self):
        self.session = self.enterContext(Session(self.id(), lang=self.lang))
        self.x11 = self.session.x11
        self.server = self.enterContext(StandinServer(dashboard_html=self.dashboard))
        self.session.settings.write({"server": self.server.url})
        self.start()

    def start(self):
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        self.server.wait_for_request("/kestrane?app=1", STEP_TIMEOUT_SECONDS)

    def open_settings(self):
        self.tray.open_menu().click_entry(SETTINGS_ENTRY)
        window = self.wait_focused(
            lambda: next(iter(self.x11.windows(name=f"^{self.title}$", pid=self.app.pid)), None))
        wait_until(lambda: self.shows_settings(window), STEP_TIMEOUT_SECONDS, 0.2,
                   message="the settings page shows no chosen size")
        return window

    def shows_settings(self, window):
        geometry = self.x11.geometry(window)
        picture = self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width,
                                             geometry.height)
        return chosen_size_framed(picture, ACCENT)

    def wait_focused(self, find):
        window = wait_until(find, STEP_TIMEOUT_SECONDS, message=lambda: self.app.stderr_text())
        wait_until(lambda: self.x11.active_window() == window, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"active {self.x11.active_window()}, expected {window}")
        return window

    def settings_windows(self):
        return self.x11.windows(name=f"^{self.title}$", visible_only=False, pid=self.app.pid)

    def panel(self):
        return next(iter(self.app.panel_windows()), None)

    def keys(self, *keys):
        # The page reads the settings before it answers to keys.
        self.x11.run("xdotool", "key", "--delay", "150", *keys)

    def test_opens_once_in_front_and_comes_back_from_minimized(self):
        window = self.open_settings()
        geometry = self.x11.geometry(window)
        self.assertEqual((geometry.width, geometry.height), INNER_SIZE)
        self.assertLessEqual(abs(geometry.x - (SCREEN[0] - INNER_SIZE[0]) // 2), CENTRE_TOLERANCE)
        self.assertLessEqual(abs(geometry.y - (SCREEN[1] - INNER_SIZE[1]) // 2), CENTRE_TOLERANCE)
        state = self.x11.wm_state(window)
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertNotIn("_NET_WM_STATE_ABOVE", state)
        self.assertNotEqual(self.x11.property(window, "_NET_FRAME_EXTENTS"), "0, 0, 0, 0")
        actions = self.x11.property(window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        for action in UNOFFERED_ACTIONS:
            self.assertNotIn(action, actions)
        # Minimizing is refused through the same hints; openbox offers it all the same.
        motif = [part.strip() for part in self.x11.property(window, "_MOTIF_WM_HINTS").split(",")]
        self.assertEqual(tuple(motif[:2]), MOTIF_FUNCTIONS)
        self.session.screenshot("settings-window")

        self.assertEqual(self.open_settings(), window)
        self.assertEqual(self.settings_windows(), [window])

        self.x11.run("xdotool", "windowminimize", str(window))
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.x11.wm_state(window),
                   STEP_TIMEOUT_SECONDS)
        self.assertEqual(self.open_settings(), window)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.x11.wm_state(window))
        self.assertTrue(self.x11.geometry(window).viewable)
        self.assertEqual(self.settings_windows(), [window])

    def test_slider_and_size_change_the_panel_beside_the_tray_and_the_size_stays(self):
        window = self.open_settings()
        self.assertIsNone(self.panel())
        self.keys("Tab", "Tab", "Left")  # the chosen size, the slider; one step down
        panel = wait_until(self.panel, STEP_TIMEOUT_SECONDS, message="the panel did not show")
        wait_until(lambda: self.x11.opacity(panel) is not None, STEP_TIMEOUT_SECONDS)
        self.assertAlmostEqual(self.x11.opacity(panel), 0.95, places=2)
        self.assertEqual(self.x11.active_window(), window)
        compact = self.x11.geometry(panel)
        self.assertEqual((compact.width, compact.height), COMPACT_SIZE)

        # A drag with the pointer from the slider's thumb (at 95) past its left end: 50.
        settings = self.x11.geometry(window)
        thumb_x, track_y = settings.x + SLIDER_95[0], settings.y + SLIDER_95[1]
        self.x11.run("xdotool", "mousemove", str(thumb_x), str(track_y), "mousedown", "1",
                     *[arg for step in range(1, 11)
                       for arg in ("mousemove", str(thumb_x - step * 34), str(track_y))],
                     "mouseup", "1")
        wait_until(lambda: abs(self.x11.opacity(panel) - 0.5) < 0.01, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"opacity {self.x11.opacity(panel)}")
        self.assertEqual(self.x11.active_window(), window)

        self.keys("shift+Tab", "Right")  # back to the size choice, then Wide
        wait_until(lambda: self.x11.geometry(panel).width == WIDE_SIZE[0], STEP_TIMEOUT_SECONDS)
        wide = self.x11.geometry(panel)
        self.assertEqual((wide.width, wide.height), WIDE_SIZE)
        # Beside the icon: the wide panel keeps the compact one's right and bottom edges.
        self.assertEqual((wide.x + wide.width, wide.y + wide.height),
                         (compact.x + compact.width, compact.y + compact.height))
        self.assertEqual(self.x11.active_window(), window)
        # The page fills the wider panel: its right end gets painted too.
        wait_until(lambda: self.session.screenshot("wide-beside-settings").pixel(
            wide.x + wide.width - 40, wide.y + 200) != (0, 0, 0), STEP_TIMEOUT_SECONDS,
                   message="the right part of the wide panel stays black")
        wait_until(lambda: (self.session.settings.read() or {}).get("size") == "wide",
                   STEP_TIMEOUT_SECONDS)
        self.assertAlmostEqual(self.session.settings.read()["opacity"], 0.5)

        self.app.terminate()
        self.start()
        self.tray.click()
        panel = wait_until(self.panel, STEP_TIMEOUT_SECONDS, message="the panel did not show")
        wait_until(lambda: self.x11.geometry(panel).width == WIDE_SIZE[0], STEP_TIMEOUT_SECONDS)
        self.assertEqual(self.x11.geometry(panel)[:4], wide[:4])

    def show_wide_beside_settings(self):
        """Wide chosen in the settings window: the settings window and the wide panel."""
        window = self.open_settings()
        self.keys("Tab", "Right")  # the chosen size, then Wide
        panel = wait_until(self.panel, STEP_TIMEOUT_SECONDS, message="the panel did not show")
        wait_until(lambda: self.x11.geometry(panel).width == WIDE_SIZE[0], STEP_TIMEOUT_SECONDS)
        # The wide panel and the settings window overlap: the panel must be below.
        self.assertTrue(overlap(self.x11.geometry(panel), self.x11.geometry(window)))
        self.assert_uncovered(window, panel, "wide-below-settings")
        return window, panel

    def assert_uncovered(self, window, panel, shot):
        def order():
            stack = self.x11.stacking()
            return stack.index(panel) < stack.index(window) if panel in stack else None

        wait_until(order, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"the panel {panel} is stacked over the settings window "
                   f"{window}: {self.x11.stacking()}")
        self.assertEqual(self.x11.active_window(), window)
        # What the screen shows where the settings window is: the settings, not the panel.
        wait_until(lambda: self.shows_settings(window), STEP_TIMEOUT_SECONDS, 0.2,
                   message=lambda: f"{self.session.artifact_path(shot + '.png')} shows no "
                   "settings where the settings window is")
        self.session.screenshot(shot)

    def assert_panel_goes(self):
        wait_until(lambda: self.panel() is None, STEP_TIMEOUT_SECONDS,
                   message="the panel shown for the settings change stays")

    def test_the_panel_stays_below_settings_while_the_user_works_there_and_goes_with_it(self):
        window, panel = self.show_wide_beside_settings()

        self.keys("Left")  # back to Compact
        wait_until(lambda: self.x11.geometry(panel).width == COMPACT_SIZE[0], STEP_TIMEOUT_SECONDS,
                   message=lambda: f"the panel did not turn compact: {self.x11.geometry(panel)}, "
                   f"active {self.x11.active_window()}, focus {self.x11.focused_window()}, "
                   f"settings {window}, saved {self.session.settings.read()}")
        self.keys("Right")
        wait_until(lambda: self.x11.geometry(panel).width == WIDE_SIZE[0], STEP_TIMEOUT_SECONDS,
                   message="the panel did not turn wide again")
        self.assertEqual(self.panel(), panel)
        self.assert_uncovered(window, panel, "wide-again-below-settings")

        self.x11.run("xdotool", "key", "alt+F4")
        wait_until(lambda: not self.settings_windows(), STEP_TIMEOUT_SECONDS,
                   message="the settings window did not close")
        self.assert_panel_goes()
        self.assertTrue(self.app.is_running(), self.app.stderr_text())

    def test_the_panel_shown_for_settings_goes_when_another_program_takes_the_focus(self):
        other = spawn(["xev", "-name", OTHER_WINDOW_TITLE, "-geometry", "300x200+100+100"],
                      self.session.env, self.session.artifact_path("xev.log"))
        self.addCleanup(stop, other)
        other_window = wait_until(lambda: self.x11.windows(name=f"^{OTHER_WINDOW_TITLE}$"),
                                  STEP_TIMEOUT_SECONDS, message="xev's window did not map")[0]
        window, _ = self.show_wide_beside_settings()

        self.x11.run("xdotool", "windowactivate", "--sync", str(other_window))
        self.assert_panel_goes()
        self.assertEqual(self.settings_windows(), [window])

    def test_change_closes_the_window_and_shows_the_setup_page_focused(self):
        self.open_settings()
        self.keys("Tab", "Tab", "Tab", "Tab", "space")  # size, slider, switch, Change
        wait_until(lambda: not self.settings_windows(), STEP_TIMEOUT_SECONDS,
                   message="the settings window is still open")
        panel = self.wait_focused(self.panel)
        wait_for_setup_page(self.session, panel, "setup-after-change", STEP_TIMEOUT_SECONDS)
        self.assertEqual(self.session.settings.read()["server"], self.server.url)
        self.assertFalse(poll(self.settings_windows, 0.5))

    def test_window_destroyed_from_outside_opens_again_and_the_app_runs_on(self):
        window = self.open_settings()
        # Destroys the X window itself, as a task manager's "force close" does.
        self.x11.run("xdotool", "windowclose", str(window))
        wait_until(lambda: not self.settings_windows(), STEP_TIMEOUT_SECONDS,
                   message="the settings window is still there")

        again = self.open_settings()
        self.assertNotEqual(again, window)
        self.assertEqual(self.settings_windows(), [again])
        # Still one app that answers: the panel shows on a tray click.
        self.tray.click()
        self.wait_focused(self.panel)
        self.assertTrue(self.app.is_running())
        complaints = [line for line in self.app.stderr_text().splitlines()
                      if any(mark in line for mark in DESTROYED_WINDOW_COMPLAINTS)]
        self.assertEqual(complaints, [])

    def test_ctrl_comma_in_the_panel_opens_the_settings_window(self):
        self.tray.click()
        self.app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS)

        self.keys("ctrl+comma")

        window = self.wait_focused(lambda: next(iter(self.settings_windows()), None))
        wait_until(lambda: self.shows_settings(window), STEP_TIMEOUT_SECONDS, 0.2,
                   message="the settings page shows no chosen size")
        self.assertEqual(self.settings_windows(), [window])
        # Its focus gone to the settings window, the panel hides.
        wait_until(lambda: self.panel() is None, STEP_TIMEOUT_SECONDS,
                   message="the panel still shows")

    def test_ctrl_comma_in_the_settings_window_brings_it_forward(self):
        window = self.open_settings()
        geometry = self.x11.geometry(window)
        other = spawn(["xev", "-name", OTHER_WINDOW_TITLE, "-geometry",
                       f"300x200+{geometry.x + 100}+{geometry.y + 100}"],
                      self.session.env, self.session.artifact_path("xev.log"))
        self.addCleanup(stop, other)
        covering = self.wait_focused(
            lambda: next(iter(self.x11.windows(name=f"^{OTHER_WINDOW_TITLE}$")), None))
        self.assertEqual(self.x11.stacking()[-1], covering)
        # The keyboard goes to the settings window while the other one stays in front of it.
        self.x11.run("xdotool", "windowfocus", "--sync", str(window))
        self.assertEqual(self.x11.stacking()[-1], covering)

        self.keys("ctrl+comma")

        wait_until(lambda: self.x11.stacking()[-1] == window, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"stacking {self.x11.stacking()}, settings window {window}")
        self.assertEqual(self.x11.active_window(), window)
        self.assertEqual(self.settings_windows(), [window])


def overlap(a, b):
    return a.x < b.x + b.width and b.x < a.x + a.width and a.y < b.y + b.height and \
        b.y < a.y + a.height


# The update row's status line: half its height around the button's centre, and the room the
# button takes beside it, in logical pixels.
STATUS_LINE_HALF_HEIGHT = 16
STATUS_LINE_BUTTON_ROOM = 90
# "Check for updates" once the page is scrolled to its end, from the window's bottom-right
# corner in logical pixels (the mac look).
UPDATE_BUTTON_FROM_BOTTOM_RIGHT = (100, 49)
WHEEL_DOWN_CLICKS = 30


class SmallScreenSettingsWindowTest(unittest.TestCase):
    """Screens with less room than the settings page wants: the window stays inside the work area,
    centred, keeps its width, and its page scrolls to the last control."""

    CASES = (
        # name, screen, GDK_SCALE
        ("scale 2 on 1920 x 1080", (1920, 1080), 2),
        ("1366 x 768", (1366, 768), 1),
    )

    @classmethod
    def setUpClass(cls):
        cls.dashboard = dashboard_html()

    def test_window_fits_the_work_area_and_the_update_check_is_reachable(self):
        for name, screen, scale in self.CASES:
            with self.subTest(name):
                with Session(f"{self.id()}-{scale}", screen=screen,
                             env={"GDK_SCALE": str(scale)}) as session:
                    self.check_fit_and_scroll(session, scale)

    def check_fit_and_scroll(self, session, scale):
        x11 = session.x11
        server = self.enterContext(StandinServer(dashboard_html=self.dashboard))
        session.settings.write({"server": server.url})
        app = session.start_app()
        tray = Tray(session, app)
        tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        server.wait_for_request("/kestrane?app=1", STEP_TIMEOUT_SECONDS)

        tray.open_menu().click_entry(SETTINGS_ENTRY)
        window = wait_until(
            lambda: next(iter(x11.windows(name="^Kestrane Settings$", pid=app.pid)), None),
            STEP_TIMEOUT_SECONDS, message=app.stderr_text)
        wait_until(lambda: self.shows_settings(session, window, scale), STEP_TIMEOUT_SECONDS, 0.2,
                   message="the settings page shows no chosen size")
        area_x, area_y, area_width, area_height = session.expected_workarea

        def framed():
            inner = x11.geometry(window)
            left, right, top, bottom = (
                int(part) for part in x11.property(window, "_NET_FRAME_EXTENTS").split(","))
            return (inner, (inner.x - left, inner.y - top, inner.width + left + right,
                            inner.height + top + bottom))

        def inside():
            _, (x, y, width, height) = framed()
            return (x >= area_x and y >= area_y and x + width <= area_x + area_width
                    and y + height <= area_y + area_height)

        wait_until(inside, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"framed {framed()[1]} outside the work area "
                                   f"{session.expected_workarea}")
        inner, (x, y, width, height) = framed()
        self.assertEqual(inner.width, INNER_SIZE[0] * scale)
        self.assertLess(inner.height, INNER_SIZE[1] * scale)
        # Cut to the work area's height, give or take a logical pixel of rounding.
        self.assertLessEqual(area_height - height, scale)
        self.assertLessEqual(abs((x - area_x) - (area_x + area_width - (x + width))), 2 * scale)
        session.screenshot("settings-fitted")

        x11.run("xdotool", "mousemove", str(inner.x + inner.width // 2),
                str(inner.y + inner.height // 2), *["click", "5"] * WHEEL_DOWN_CLICKS)
        previous = [None]

        def settled():
            picture = x11.screenshot().crop(inner.x, inner.y, inner.width, inner.height)
            still, previous[0] = picture.rgb == previous[0], picture.rgb
            return still

        wait_until(settled, STEP_TIMEOUT_SECONDS, 0.3, message="the page keeps scrolling")
        session.screenshot("settings-scrolled")
        from_right, from_bottom = UPDATE_BUTTON_FROM_BOTTOM_RIGHT
        button_y = inner.y + inner.height - from_bottom * scale
        # The status line left of the button: this build checks no update server, so the line a
        # check writes there is what shows that the click reached the page.
        status_line = (inner.x, button_y - STATUS_LINE_HALF_HEIGHT * scale,
                       inner.width - (from_right + STATUS_LINE_BUTTON_ROOM) * scale,
                       2 * STATUS_LINE_HALF_HEIGHT * scale)

        def status_picture():
            return x11.screenshot().crop(*status_line).rgb

        x11.run("xdotool", "mousemove", str(inner.x + inner.width - from_right * scale),
                str(button_y))
        before = status_picture()
        x11.run("xdotool", "click", "1")
        wait_until(lambda: status_picture() != before, STEP_TIMEOUT_SECONDS, 0.2,
                   message="the click changed nothing on the update row")
        session.screenshot("settings-update-checked")

    @staticmethod
    def shows_settings(session, window, scale):
        geometry = session.x11.geometry(window)
        picture = session.x11.screenshot().crop(geometry.x, geometry.y, geometry.width,
                                                geometry.height)
        return chosen_size_framed(picture, ACCENT, scale)


# The hint beside the transparency slider, in the mac look's light warning colour.
WARNING = hex_colour("#b25000")
WARNING_NEAR = 60
# Anti-aliased small text: fewer pixels than this near the colour are no hint.
MIN_HINT_PIXELS = 40
# Whether the hint appears is decided this long after the page shows the settings.
HINT_OBSERVATION_SECONDS = 2


class CompositorHintTest(unittest.TestCase):
    """Without a compositing manager the window's opacity shows nowhere; the settings page says
    so beside the slider, and follows xcompmgr starting and stopping while it is open."""

    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11
        server = self.enterContext(StandinServer(dashboard_html=dashboard_html()))
        self.session.settings.write({"server": server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        server.wait_for_request("/kestrane?app=1", STEP_TIMEOUT_SECONDS)
        self.compositors = 0

    def open_settings(self):
        self.tray.open_menu().click_entry(SETTINGS_ENTRY)
        window = wait_until(
            lambda: next(iter(self.x11.windows(name="^Kestrane Settings$", pid=self.app.pid)),
                         None), STEP_TIMEOUT_SECONDS, message=self.app.stderr_text)
        wait_until(lambda: chosen_size_framed(self.picture(window), ACCENT),
                   STEP_TIMEOUT_SECONDS, 0.2, message="the settings page shows no chosen size")
        return window

    def picture(self, window):
        geometry = self.x11.geometry(window)
        return self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width, geometry.height)

    def hint_shows(self, window, shot_name):
        picture = self.picture(window)
        picture.save_png(self.session.artifact_path(f"{shot_name}.png"))
        return sum(colour_distance(picture.pixel(x, y), WARNING) < WARNING_NEAR
                   for y in range(picture.height) for x in range(picture.width)) >= MIN_HINT_PIXELS

    def start_compositor(self):
        self.compositors += 1
        compositor = processes.spawn(
            ["xcompmgr"], self.session.env,
            self.session.artifact_path(f"xcompmgr-{self.compositors}.log"))
        self.addCleanup(processes.stop, compositor)
        return compositor

    def test_hint_follows_the_compositing_manager(self):
        window = self.open_settings()
        wait_until(lambda: self.hint_shows(window, "without-compositor"), STEP_TIMEOUT_SECONDS, 0.2,
                   message="no hint without a compositing manager")

        compositor = self.start_compositor()
        wait_until(lambda: not self.hint_shows(window, "compositor-started"), STEP_TIMEOUT_SECONDS,
                   0.2, message="the hint stays after xcompmgr started")

        # Opened while a compositor runs: no hint from the start.
        self.x11.run("xdotool", "windowclose", str(window))
        wait_until(lambda: not self.x11.windows(name="^Kestrane Settings$", visible_only=False,
                                                pid=self.app.pid), STEP_TIMEOUT_SECONDS)
        window = self.open_settings()
        self.assertFalse(poll(lambda: self.hint_shows(window, "opened-with-compositor"),
                              HINT_OBSERVATION_SECONDS, 0.25))

        processes.stop(compositor)
        wait_until(lambda: self.hint_shows(window, "compositor-stopped"), STEP_TIMEOUT_SECONDS, 0.2,
                   message="no hint after xcompmgr stopped")


class GermanSettingsWindowTest(unittest.TestCase):
    def test_title_in_german(self):
        session = self.enterContext(Session(self.id(), lang="de_DE.UTF-8"))
        server = self.enterContext(StandinServer())
        session.settings.write({"server": server.url})
        app = session.start_app()
        Tray(session, app).open_menu().click_entry(SETTINGS_ENTRY)
        wait_until(lambda: session.x11.windows(name="^Kestrane-Einstellungen$", pid=app.pid),
                   STEP_TIMEOUT_SECONDS, message=app.stderr_text)


if __name__ == "__main__":
    unittest.main()
