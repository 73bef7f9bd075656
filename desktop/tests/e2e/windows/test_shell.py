"""The Windows program under Wine on Xvfb with openbox and tint2, judged from outside: its tray
icon docked in tint2, the panel's X window where the placement rule puts it, the menu, the
global shortcut, the single instance, the settings file in the prefix's roaming folder and the
login item's registry values. The program has no web view yet: each window shows a placeholder.
"""

import json
import os
import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.dashboard import dashboard_html
from harness.limits import CHANGE_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS, STEP_TIMEOUT_SECONDS
from harness import wine

PANEL_TITLE = "^Kestrane$"
SETTINGS_TITLE = "^Kestrane Settings$"
APP_CLASS = "kestrane-desktop.exe"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
# Wine starts a program and docks its icon slowly; a second start waits for the first's pipe.
WINE_START_TIMEOUT_SECONDS = START_TIMEOUT_SECONDS * 4
# Long enough after a hide that the toggle guard (300 ms) is over, and that a wrong show shows.
STAYS_HIDDEN_SECONDS = 1.5
# The menu's last row is its quit entry, the row of the settings entry is two rows and a
# separator above it (rows as Wine's menu draws them at scale 1).
QUIT_ROW_FROM_BOTTOM = 11
SETTINGS_ROW_FROM_BOTTOM = 36


def setUpModule():
    reason = wine.missing()
    if reason:
        raise unittest.SkipTest(reason)


class WineTestCase(unittest.TestCase):
    panel_position = "bottom"

    def setUp(self):
        self.session = self.enterContext(Session(self.id(), panel_position=self.panel_position))
        self.prefix = self.enterContext(wine.WinePrefix(self.session))
        self.x11 = self.session.x11

    def start(self):
        self.app = self.prefix.start()
        self.icon = wine.wait_for_icon_under_pointer(self.session, self.app,
                                                     WINE_START_TIMEOUT_SECONDS)
        return self.app

    def panels(self):
        return [w for w in self.x11.windows(name=PANEL_TITLE) if self._is_app_window(w)]

    def _is_app_window(self, window):
        return APP_CLASS in (self.x11.property(window, "WM_CLASS") or "")

    def wait_shown(self, timeout=CHANGE_TIMEOUT_SECONDS):
        return wait_until(lambda: next(iter(self.panels()), None), timeout, 0.1,
                          lambda: f"no panel shown; stderr:\n{self.app.stderr_text()}")

    def wait_hidden(self):
        wait_until(lambda: not self.panels(), CHANGE_TIMEOUT_SECONDS, 0.1, "the panel stays shown")

    def assert_stays_hidden(self):
        self.assertIsNone(poll(self.panels, STAYS_HIDDEN_SECONDS), "the panel came back")

    def assert_placed(self, panel, expected):
        geometry = self.x11.geometry(panel)
        self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height), expected)

    def click_icon(self, button=1):
        icon = self.x11.geometry(self.icon)
        self.x11.run("xdotool", "mousemove", str(icon.x + icon.width // 2),
                     str(icon.y + icon.height // 2), "click", str(button))

    def open_menu(self):
        before = set(self._menu_candidates())
        self.click_icon(button=3)
        opened = lambda: next(iter(set(self._menu_candidates()) - before), None)
        menu = poll(opened, CHANGE_TIMEOUT_SECONDS)
        if menu is None:
            # Wine's tray can take the focus just after it docks the icon, which closes a menu
            # that opened at that moment, as a focus change closes any menu; the user opens it
            # again.
            self.click_icon(button=3)
            menu = wait_until(opened, CHANGE_TIMEOUT_SECONDS, 0.1, self._no_menu)
        return menu

    def _no_menu(self):
        self.session.screenshot("no-menu")
        return f"no menu opened; stderr:\n{self.app.stderr_text()}"

    def _menu_candidates(self):
        """The app's mapped windows without a title: the menu while it is open."""
        found = []
        for line in self.x11.run("xwininfo", "-root", "-tree", check=False).splitlines():
            fields = line.split()
            if fields and fields[0].startswith("0x") and "(has no name)" in line and \
                    f'("{APP_CLASS}"' in line:
                window = int(fields[0], 16)
                try:
                    geometry = self.x11.geometry(window)
                except RuntimeError:
                    continue
                if geometry.viewable and geometry.width > 50 and geometry.height > 50:
                    found.append(window)
        return found

    def click_menu_row(self, menu, from_bottom):
        geometry = self.x11.geometry(menu)
        self.x11.run("xdotool", "mousemove", str(geometry.x + geometry.width // 3),
                     str(geometry.y + geometry.height - from_bottom), "click", "1")

    def write_settings(self, settings):
        folder = os.path.join(self.prefix.roaming_folder(), "app.kestrane.desktop")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as file:
            json.dump(settings, file)


class TrayAndPanelTest(WineTestCase):
    # Work area (0, 0, 1920, 1050) beside tint2's bar at the bottom; the icon's rectangle is not
    # known under Wine, so the click point picks the monitor and the bar's edge.
    PLACED = (1468, 278, 440, 760)

    def setUp(self):
        super().setUp()
        self.server = self.enterContext(StandinServer(dashboard_html()))

    def test_first_start_shows_the_panel_bottom_right(self):
        self.start()
        # Wine's tray may take the focus when it docks the icon, which hides the panel as any
        # focus loss does: the panel was shown once it stands placed, mapped or not.
        panel = wait_until(
            lambda: next((w for w in self.x11.windows(name=PANEL_TITLE, visible_only=False)
                          if self._is_app_window(w) and self._placed(w) == self.PLACED), None),
            STEP_TIMEOUT_SECONDS, 0.1,
            lambda: f"no panel placed at {self.PLACED}; stderr:\n{self.app.stderr_text()}")
        self.assertTrue(self.app.is_running(), self.app.stderr_text())
        self.assertEqual(self.x11.windows(name=PANEL_TITLE, visible_only=False).count(panel), 1)

    def _placed(self, window):
        geometry = self.x11.geometry(window)
        return (geometry.x, geometry.y, geometry.width, geometry.height)

    def test_clicks_toggle_the_panel_beside_the_icon(self):
        # A stored server: the panel stays hidden until the user opens it.
        self.write_settings({"server": self.server.url})
        self.start()
        self.assert_stays_hidden()

        self.click_icon()
        panel = self.wait_shown()
        self.assert_placed(panel, self.PLACED)
        # A topmost tool window: above the others, and no taskbar button.
        state = self.x11.wm_state(panel)
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)

        self.click_icon()
        self.wait_hidden()
        self.assert_stays_hidden()
        self.click_icon()
        self.assertEqual(self.wait_shown(), panel)
        self.assert_placed(panel, self.PLACED)
        self.assertTrue(self.app.is_running(), self.app.stderr_text())

    def test_the_menus_quit_entry_ends_the_program_with_status_0(self):
        self.write_settings({"server": self.server.url})
        self.start()
        menu = self.open_menu()
        self.click_menu_row(menu, QUIT_ROW_FROM_BOTTOM)
        self.assertEqual(self.app.wait_exit(STEP_TIMEOUT_SECONDS), 0, self.app.stderr_text())

    def test_a_right_click_opens_the_menu_and_leaves_a_hidden_panel_hidden(self):
        self.write_settings({"server": self.server.url})
        self.start()
        menu = self.open_menu()
        self.assertTrue(self.x11.geometry(menu).viewable)
        self.assertEqual(self.panels(), [])
        self.x11.run("xdotool", "key", "Escape")


class TopTrayTest(WineTestCase):
    panel_position = "top"

    def test_a_click_on_a_tray_at_the_top_places_the_panel_under_it(self):
        server = self.enterContext(StandinServer(dashboard_html()))
        self.write_settings({"server": server.url})
        self.start()
        self.click_icon()
        # Work area (0, 30, 1920, 1050): the click above it means a bar at the top.
        self.assert_placed(self.wait_shown(), (1468, 42, 440, 760))


class SettingsAndShortcutTest(WineTestCase):
    def setUp(self):
        super().setUp()
        self.server = self.enterContext(StandinServer(dashboard_html()))

    def test_settings_file_in_the_roaming_folder_is_read_at_start(self):
        # A stored server keeps the panel hidden at start; the wide preset sizes it.
        self.write_settings({"server": self.server.url, "size": "wide"})
        self.start()
        self.assert_stays_hidden()
        self.click_icon()
        self.assert_placed(self.wait_shown(), (588, 278, 1320, 760))

    def test_ctrl_alt_h_shows_the_panel_from_the_settings_window_and_hides_it_again(self):
        self.write_settings({"server": self.server.url})
        self.start()
        self.click_menu_row(self.open_menu(), SETTINGS_ROW_FROM_BOTTOM)
        # Wine hears the shortcut while one of its windows has the X input focus.
        settings = wait_until(lambda: next(iter(self.x11.windows(name=SETTINGS_TITLE)), None),
                              STEP_TIMEOUT_SECONDS, 0.1, "no settings window")
        wait_until(lambda: self.x11.focused_window() == settings, CHANGE_TIMEOUT_SECONDS, 0.1,
                   "the settings window did not get the focus")
        self.assertEqual(self.panels(), [])

        self.x11.run("xdotool", "key", "ctrl+alt+h")
        panel = self.wait_shown()
        self.assert_placed(panel, TrayAndPanelTest.PLACED)

        # The user clicks into the panel, and the shortcut hides it.
        self.x11.run("xdotool", "mousemove", "1600", "600", "click", "1")
        wait_until(lambda: self.x11.focused_window() == panel, CHANGE_TIMEOUT_SECONDS, 0.1,
                   "the panel did not get the focus")
        self.x11.run("xdotool", "key", "ctrl+alt+h")
        self.wait_hidden()

    def test_settings_window_is_framed_and_sized_520_by_830(self):
        self.write_settings({"server": self.server.url})
        self.start()
        self.click_menu_row(self.open_menu(), SETTINGS_ROW_FROM_BOTTOM)
        settings = wait_until(lambda: next(iter(self.x11.windows(name=SETTINGS_TITLE)), None),
                              STEP_TIMEOUT_SECONDS, 0.1, "no settings window")

        def size():
            geometry = self.x11.geometry(settings)
            return geometry.width, geometry.height

        # Wine tells the X server the window's size a moment after the window appears there.
        wait_until(lambda: size() == (520, 830), STEP_TIMEOUT_SECONDS, 0.1,
                   lambda: f"the settings window is {size()}, not 520 x 830")
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", self.x11.wm_state(settings))


class SecondStartTest(WineTestCase):
    def test_a_second_start_exits_0_and_shows_the_first_ones_panel(self):
        server = self.enterContext(StandinServer(dashboard_html()))
        self.write_settings({"server": server.url})
        first = self.start()
        self.assertEqual(self.panels(), [])

        second = self.prefix.start("--any", "argument")
        self.assertEqual(second.wait_exit(WINE_START_TIMEOUT_SECONDS), 0, second.stderr_text())
        self.assertEqual(second.stderr_text(), "")
        self.assert_placed(self.wait_shown(STEP_TIMEOUT_SECONDS), TrayAndPanelTest.PLACED)
        self.assertTrue(first.is_running(), first.stderr_text())


class LoginItemTest(WineTestCase):
    def probe(self, action):
        app = self.prefix.start(action, exe=os.environ[PROBE_ENV])
        self.assertEqual(app.wait_exit(WINE_START_TIMEOUT_SECONDS), 0, app.stderr_text())
        return app.stdout_text().strip()

    def test_enabling_writes_both_values_and_disabling_removes_them(self):
        self.assertEqual(self.probe("query"), "disabled")
        self.assertEqual(self.probe("enable"), "enabled")
        kind, command = self.prefix.reg_query(RUN_KEY, "Kestrane")
        self.assertEqual(kind, "REG_SZ")
        self.assertTrue(command.startswith('"') and command.endswith('login_item_probe.exe"'),
                        command)
        self.assertEqual(self.prefix.reg_query(APPROVED_KEY, "Kestrane"),
                         ("REG_BINARY", "020000000000000000000000"))

        self.assertEqual(self.probe("disable"), "disabled")
        self.assertIsNone(self.prefix.reg_query(RUN_KEY, "Kestrane"))
        self.assertIsNone(self.prefix.reg_query(APPROVED_KEY, "Kestrane"))

    def test_an_item_the_user_turned_off_in_the_settings_app_reads_as_off(self):
        self.assertEqual(self.probe("enable"), "enabled")
        self.prefix.run("reg", "add", APPROVED_KEY, "/v", "Kestrane", "/t", "REG_BINARY",
                        "/d", "030000000000000000000000", "/f")
        self.assertEqual(self.probe("query"), "disabled")


PROBE_ENV = "KESTRANE_WINE_LOGIN_ITEM_PROBE"


if __name__ == "__main__":
    unittest.main()
