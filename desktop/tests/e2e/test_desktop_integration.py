"""What the app leaves for the rest of the desktop to read: the window class its menu entry names,
window icons sharp enough for a desktop scaled by 2, and where WebKit keeps its files."""

import configparser
import os
import re
import unittest

from harness import Session, StandinServer, wait_until
from harness.dashboard import dashboard_html
from harness.limits import STEP_TIMEOUT_SECONDS
from harness.tray import Tray

REPOSITORY_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DESKTOP_ENTRY = os.path.join(REPOSITORY_ROOT, "desktop", "app.kestrane.desktop.desktop")
SETTINGS_ENTRY = 2  # Open, Reload, Settings…, Quit
QUIT_ENTRY = 3
# Twice the 32 pixels of a title bar or taskbar icon.
HIDPI_ICON_SIZE = 64
# What the dashboard keeps, so WebKit has stored data to write somewhere.
STORING_SCRIPT = """<script>
localStorage.setItem('kestrane-e2e', 'kept');
fetch('/report?stored');
</script>"""


def entry_value(key):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(DESKTOP_ENTRY, encoding="utf-8")
    return entry["Desktop Entry"][key]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


class DesktopIntegrationTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11
        self.server = self.enterContext(
            StandinServer(dashboard_html=dashboard_html(extra_html=STORING_SCRIPT)))
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        self.server.wait_for_request("/report?stored", STEP_TIMEOUT_SECONDS)

    def window_class(self, window):
        # WM_CLASS(STRING) = "instance", "class"
        return re.findall(r'"([^"]*)"', self.x11.property(window, "WM_CLASS") or "")

    def icon_sizes(self, window):
        listing = self.x11.run("xprop", "-id", str(window), "_NET_WM_ICON", check=False)
        return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", listing)]

    def test_windows_carry_the_class_of_the_menu_entry_and_icons_for_scale_two(self):
        self.session.start_app()  # a second launch shows the panel
        panel = self.app.wait_for_panel(STEP_TIMEOUT_SECONDS)
        self.tray.open_menu().click_entry(SETTINGS_ENTRY)
        settings = wait_until(
            lambda: next(iter(self.x11.windows(name="^Kestrane Settings$", pid=self.app.pid)),
                         None),
            STEP_TIMEOUT_SECONDS, message=self.app.stderr_text)
        startup_class = entry_value("StartupWMClass")
        for name, window in (("panel", panel), ("settings", settings)):
            with self.subTest(name):
                self.assertEqual(self.window_class(window)[1:], [startup_class])
                sizes = self.icon_sizes(window)
                self.assertTrue(any(w >= HIDPI_ICON_SIZE and h >= HIDPI_ICON_SIZE
                                    for w, h in sizes), sizes)

    def test_webkit_keeps_its_files_under_the_apps_own_folders(self):
        self.tray.open_menu().click_entry(QUIT_ENTRY)
        self.assertEqual(self.app.wait_exit(STEP_TIMEOUT_SECONDS), 0, self.app.stderr_text())
        for home in (self.session.data_home, self.session.cache_home):
            with self.subTest(home):
                # Other programs of the session (openbox) keep folders of their own there.
                self.assertNotIn("kestrane-desktop", os.listdir(home))
                self.assertIn("app.kestrane.desktop", os.listdir(home))
        stored = files_under(os.path.join(self.session.data_home, "app.kestrane.desktop"))
        self.assertIn("settings.json", stored)
        self.assertTrue([name for name in stored if name.startswith("webkit" + os.sep)], stored)


if __name__ == "__main__":
    unittest.main()
