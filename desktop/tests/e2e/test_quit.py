"""Quit from the tray menu: the app ends with status 0 right after the user's settings were
written, leaves no web process behind and the settings file as it was written."""

import json
import unittest

from harness import Session, StandinServer, wait_until
from harness.dashboard import dashboard_html
from harness.limits import STEP_TIMEOUT_SECONDS
from harness.processes import is_alive, web_processes
from harness.tray import Tray

DASHBOARD_PATH = "/kestrane?app=1"
SETTINGS_ENTRY, QUIT_ENTRY = 2, 3  # Open, Reload, Settings…, Quit
SETTINGS_TITLE = "Kestrane Settings"


class QuitTest(unittest.TestCase):
    def test_quit_after_a_change_in_the_settings_window(self):
        session = self.enterContext(Session(self.id()))
        server = self.enterContext(StandinServer(dashboard_html()))
        session.settings.write({"server": server.url})
        app = session.start_app()
        tray = Tray(session, app)
        tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        server.wait_for_request(DASHBOARD_PATH, STEP_TIMEOUT_SECONDS)

        # The settings page's slider one step down: the panel shows beside it, and the file is
        # written.
        tray.open_menu().click_entry(SETTINGS_ENTRY)
        window = wait_until(
            lambda: next(iter(session.x11.windows(name=f"^{SETTINGS_TITLE}$", pid=app.pid)), None),
            STEP_TIMEOUT_SECONDS, message=app.stderr_text)
        wait_until(lambda: session.x11.active_window() == window, STEP_TIMEOUT_SECONDS)
        session.x11.run("xdotool", "key", "--delay", "150", "Tab", "Tab", "Left")
        wait_until(lambda: session.settings.read().get("opacity") == 0.95, STEP_TIMEOUT_SECONDS,
                   message=lambda: f"settings file: {session.settings.read_text()!r}")
        written = session.settings.read_text()
        pages = web_processes(session)
        self.assertEqual(len(pages), 2, "the panel's and the settings window's pages")

        tray.open_menu().click_entry(QUIT_ENTRY)

        self.assertEqual(app.wait_exit(STEP_TIMEOUT_SECONDS), 0, app.stderr_text())
        wait_until(lambda: not any(is_alive(pid) for pid in pages), STEP_TIMEOUT_SECONDS,
                   message=lambda: f"web processes outlived the app: {pages}")
        self.assertEqual(web_processes(session), [])
        self.assertEqual(session.settings.read_text(), written)
        self.assertEqual(json.loads(written)["server"], server.url)


if __name__ == "__main__":
    unittest.main()
