"""The panel as the tray icon, its menu and the global shortcut show and hide it: placement next
to the tray, focus loss and Alt+F4, the menu's entries, Ctrl+Alt+H with and without Num Lock or
another program holding it, and how panel and menu look in English and French."""

import contextlib
import re
import time
import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.bus_flood import MapCounter
from harness.dashboard import dashboard_html
from harness.keyboard import ctrl_alt_h_held, num_lock_on
from harness.limits import CHANGE_TIMEOUT_SECONDS, PAINT_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.processes import spawn, stop
from harness.window_picture import wait_for_setup_page
from harness.tray import ICON_SIZE, Tray

PANEL_SIZE = (440, 760)
PLACE_ABOVE_BOTTOM_TRAY = (1468, 278)
PLACE_BELOW_TOP_TRAY = (1468, 42)
DASHBOARD_PATH = "/kestrane?app=1"
# A toggle this soon after the panel lost the focus does nothing.
TOGGLE_GUARD_SECONDS = 0.3
STAYS_HIDDEN_SECONDS = 0.5
MENU_ITEMS = ["entry", "entry", "separator", "entry", "separator", "entry"]
OPEN, RELOAD, SETTINGS, QUIT = range(4)
ENTRIES_WITH_ACCELERATOR = {OPEN, SETTINGS}
SHORTCUT_UNAVAILABLE = "shortcut CommandOrControl+Alt+H unavailable: "
OTHER_WINDOW_TITLE = "Another program"
# A warning or critical of GTK, GLib or another library logging through GLib, e.g.
# "(kestrane-desktop:42): Gdk-CRITICAL **: 12:00:00.000: ...".
GLIB_WARNING = re.compile(r"^\(.*?:\d+\): [\w-]+-(?:CRITICAL|WARNING) \*\*.*$", re.MULTILINE)


class PanelTestCase(unittest.TestCase):
    """One session per test: every test changes whether the panel shows and who has the focus."""

    panel_position = "bottom"
    lang = "en_US.UTF-8"

    def setUp(self):
        self.session = self.enterContext(
            Session(self.id(), panel_position=self.panel_position, lang=self.lang)
        )
        self.x11 = self.session.x11

    def start_app(self, paired=True):
        """The app with its icon docked; paired, it starts hidden on the stand-in dashboard."""
        if paired:
            self.server = self.enterContext(StandinServer(dashboard_html()))
            self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.icon = self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        if paired:
            self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)

    def dashboard_loads(self):
        return self.server.paths().count(DASHBOARD_PATH)

    def wait_shown_focused(self):
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def wait_hidden(self):
        wait_until(
            lambda: not self.app.panel_windows(),
            CHANGE_TIMEOUT_SECONDS,
            message=lambda: f"the panel still shows; {self.app!r}",
        )

    def assert_stays_hidden(self, seconds=STAYS_HIDDEN_SECONDS):
        """Also lets the toggle guard run out when seconds exceed it."""
        shown = poll(self.app.panel_windows, seconds)
        self.assertFalse(shown, f"the panel mapped again: {shown}")

    def assert_placed(self, panel, place):
        geometry = self.x11.geometry(panel)
        self.assertEqual(
            (geometry.x, geometry.y, geometry.width, geometry.height), (*place, *PANEL_SIZE)
        )

    def start_other_window(self):
        """A plain X client's window to move the focus to."""
        other = spawn(
            ["xev", "-name", OTHER_WINDOW_TITLE, "-geometry", "300x200+100+100"],
            self.session.env,
            self.session.artifact_path("xev.log"),
        )
        self.addCleanup(stop, other)
        return wait_until(
            lambda: self.x11.windows(name=f"^{OTHER_WINDOW_TITLE}$"),
            START_TIMEOUT_SECONDS,
            message="xev's window did not map",
        )[0]


class TrayIconTest(PanelTestCase):
    def test_icon_docks_and_clicks_toggle_the_panel_above_the_tray(self):
        self.start_app()
        icon = self.x11.geometry(self.icon)
        self.assertEqual((icon.width, icon.height), ICON_SIZE)
        self.assertGreaterEqual(icon.y, self.session.expected_workarea[3], "icon not in the tray")
        self.assertEqual(self.app.panel_windows(), [])

        self.tray.click()
        panel = self.wait_shown_focused()
        self.assert_placed(panel, PLACE_ABOVE_BOTTOM_TRAY)

        self.tray.click()
        self.wait_hidden()
        self.assert_stays_hidden()

        self.tray.click()
        self.assertEqual(self.wait_shown_focused(), panel)
        self.assert_placed(panel, PLACE_ABOVE_BOTTOM_TRAY)
        # Docking, showing and hiding are all a normal run does: it leaves stderr clean.
        self.assertEqual(GLIB_WARNING.findall(self.app.stderr_text()), [])

    def test_a_click_right_after_the_click_that_hid_the_panel_shows_it_again(self):
        # Only a hide on focus loss starts the toggle guard, not the hide of a click.
        self.start_app()
        self.tray.click()
        self.wait_shown_focused()
        icon_x, icon_y = self.tray.centre(self.icon)

        self.x11.run("xdotool", "mousemove", str(icon_x), str(icon_y), "click", "1",
                     "sleep", str(TOGGLE_GUARD_SECONDS / 2), "click", "1")
        self.wait_shown_focused()

    def test_focus_moved_to_another_window_hides_the_panel(self):
        self.start_app()
        other = self.start_other_window()
        self.tray.click()
        self.wait_shown_focused()

        self.x11.run("xdotool", "windowactivate", "--sync", str(other))
        self.wait_hidden()
        self.assert_stays_hidden()
        self.tray.click()
        self.wait_shown_focused()

    def test_a_click_right_after_focus_loss_leaves_the_panel_hidden(self):
        self.start_app()
        other = self.start_other_window()
        self.tray.click()
        self.wait_shown_focused()
        icon_x, icon_y = self.tray.centre(self.icon)

        # One xdotool run, so that the click follows the focus change as closely as it can.
        started = time.monotonic()
        self.x11.run("xdotool", "windowactivate", "--sync", str(other),
                     "mousemove", str(icon_x), str(icon_y), "click", "1")
        elapsed = time.monotonic() - started
        self.wait_hidden()
        if elapsed >= TOGGLE_GUARD_SECONDS:
            self.skipTest(f"the click came {elapsed:.3f} s after the focus change, past the guard")
        self.assert_stays_hidden()

        self.tray.click()
        self.wait_shown_focused()

    def test_alt_f4_hides_the_panel_and_the_app_runs_on(self):
        self.start_app()
        self.tray.click()
        panel = self.wait_shown_focused()

        self.x11.run("xdotool", "key", "alt+F4")
        self.wait_hidden()
        self.assert_stays_hidden()
        self.assertTrue(self.app.is_running(), self.app.stderr_text())
        self.assertIn(panel, self.app.panel_windows(visible_only=False))

        self.tray.click()
        self.assertEqual(self.wait_shown_focused(), panel)


class TopTrayTest(PanelTestCase):
    panel_position = "top"

    def test_click_shows_the_panel_below_the_tray(self):
        self.start_app()
        self.tray.click()
        self.assert_placed(self.wait_shown_focused(), PLACE_BELOW_TOP_TRAY)


def assert_menu_entries(test, menu):
    """Four entries, separators before Settings and Quit, shortcuts beside Open and Settings."""
    test.assertEqual(menu.layout.items, MENU_ITEMS)
    accelerators = {
        index for index, entry in enumerate(menu.layout.entries) if len(entry.segments) > 1
    }
    test.assertEqual(accelerators, ENTRIES_WITH_ACCELERATOR)


class TrayMenuTest(PanelTestCase):
    def open_menu(self):
        menu = self.tray.open_menu()
        assert_menu_entries(self, menu)
        return menu

    def test_right_click_opens_the_menu_and_open_shows_the_panel(self):
        self.start_app()
        menu = self.open_menu()
        self.assert_stays_hidden()
        self.assertTrue(menu.is_open())

        menu.click_entry(OPEN)
        self.wait_shown_focused()
        wait_until(lambda: not menu.is_open(), CHANGE_TIMEOUT_SECONDS, message="menu stays open")

    def test_opening_the_menu_hides_a_visible_panel(self):
        self.start_app()
        self.tray.click()
        self.wait_shown_focused()

        menu = self.open_menu()
        self.wait_hidden()
        self.assertTrue(menu.is_open())

    def test_reload_loads_the_dashboard_again_and_shows_the_panel(self):
        self.start_app()
        loads = self.dashboard_loads()
        self.open_menu().click_entry(RELOAD)

        self.wait_shown_focused()
        wait_until(
            lambda: self.dashboard_loads() > loads,
            CHANGE_TIMEOUT_SECONDS,
            message=lambda: f"requests seen: {self.server.paths()}",
        )
        self.assertEqual(self.dashboard_loads(), loads + 1, self.server.paths())

    def test_quit_ends_the_app_with_status_0(self):
        self.start_app()
        self.open_menu().click_entry(QUIT)
        self.assertEqual(self.app.wait_exit(CHANGE_TIMEOUT_SECONDS), 0, self.app.stderr_text())


class ShortcutTest(PanelTestCase):
    def test_ctrl_alt_h_toggles_the_panel(self):
        self.start_app()
        for lock in ("no lock", "Num Lock"):
            locked = num_lock_on(self.session) if lock == "Num Lock" else contextlib.nullcontext()
            with self.subTest(lock), locked:
                self.x11.run("xdotool", "key", "ctrl+alt+h")
                self.wait_shown_focused()
                self.x11.run("xdotool", "key", "ctrl+alt+h")
                self.wait_hidden()
                self.assert_stays_hidden()

    def test_a_press_right_after_the_shortcut_hid_the_panel_shows_it_again(self):
        # The shortcut's key grab takes the keys from the panel for a moment; that is not focus
        # loss, so the hide is the shortcut's own and arms no guard against the next press.
        self.start_app()
        self.x11.run("xdotool", "key", "ctrl+alt+h")
        panel = self.wait_shown_focused()
        maps = MapCounter(self.session, panel)
        self.addCleanup(maps.stop)

        self.x11.run("xdotool", "key", "ctrl+alt+h", "ctrl+alt+h")
        wait_until(lambda: maps.unmaps() >= 1 and maps.maps() >= 1, CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"unmapped {maps.unmaps()}, mapped {maps.maps()} times; "
                   f"{self.app!r}")
        self.assertEqual(self.wait_shown_focused(), panel)

    def test_shortcut_held_by_another_program_is_reported_and_the_tray_still_works(self):
        with ctrl_alt_h_held(self.session):
            self.start_app()
            pattern = re.compile(rf"^{re.escape(SHORTCUT_UNAVAILABLE)}(.*)\n", re.M)
            reports = wait_until(
                lambda: pattern.findall(self.app.stderr_text()),
                CHANGE_TIMEOUT_SECONDS,
                message=lambda: f"no {SHORTCUT_UNAVAILABLE!r} line; stderr:\n"
                f"{self.app.stderr_text()}",
            )
            self.assertEqual(len(reports), 1, self.app.stderr_text())
            self.assertTrue(reports[0].strip(), "the line names no X error")

            self.tray.click()
            self.wait_shown_focused()
            self.assertTrue(self.app.is_running(), self.app.stderr_text())
            self.assertEqual(len(pattern.findall(self.app.stderr_text())), 1)


class LooksTest(unittest.TestCase):
    def test_panel_and_menu_in_english_and_french(self):
        labels = {}
        for lang in ("en_US.UTF-8", "fr_FR.UTF-8"):
            tag = lang[:2]
            with self.subTest(lang), Session(f"{self.id()}.{tag}", lang=lang) as session:
                app = session.start_app()
                tray = Tray(session, app)
                tray.wait_for_icon(START_TIMEOUT_SECONDS)
                panel = app.wait_for_panel(START_TIMEOUT_SECONDS)
                self.assert_shows_setup_page(session, panel, f"panel-{tag}")

                menu = tray.open_menu()
                session.screenshot(f"menu-{tag}")
                image = menu.screenshot(session.artifact_path(f"menu-{tag}-crop.png"))
                assert_menu_entries(self, menu)
                labels[tag] = [
                    image.crop(left, entry.top, right - left + 1, entry.bottom - entry.top + 1).rgb
                    for entry in menu.layout.entries
                    for left, right in entry.segments[:1]
                ]
        if len(labels) == 2:
            for index, (english, french) in enumerate(zip(labels["en"], labels["fr"])):
                self.assertNotEqual(english, french, f"entry {index} reads the same in French")

    def assert_shows_setup_page(self, session, panel, shot_name):
        wait_for_setup_page(session, panel, shot_name, PAINT_TIMEOUT_SECONDS)

if __name__ == "__main__":
    unittest.main()
