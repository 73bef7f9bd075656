"""The settings file survives the app being killed in the middle of its saves: a local page of
kestrane-desktop-test-pages saves the panel's opacity without pause, the app is killed with
SIGKILL at random moments a few dozen times, and the file must always read as one of the values
written; the next start removes the temporary files the kills left."""

import json
import os
import random
import signal
import unittest

from harness import Session, StandinServer, wait_until
from harness.bridge_driver import start_test_pages_app

LOOP_PAGE = "kestrane://kestrane.invalid/save_loop_test.html"
KILLS = 24
PLANTED = ".settings.json.Kill09"
START_TIMEOUT_SECONDS = 20
WRITTEN_OPACITIES = {round(0.5 + i / 100, 2) for i in range(50)}


class SettingsDurabilityTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.server = self.enterContext(StandinServer(
            f"<!doctype html><script>location.replace('{LOOP_PAGE}')</script>"))
        self.session.settings.write({"server": self.server.url, "theme": "dark"})
        self.folder = os.path.dirname(self.session.settings.path)
        # What an earlier kill in the middle of a save leaves: a half-written temporary file.
        with open(os.path.join(self.folder, PLANTED), "w", encoding="utf-8") as out:
            out.write('{"server": "http://')

    def temporaries(self):
        return sorted(name for name in os.listdir(self.folder) if name.startswith(".settings.json."))

    def read_settings(self, when):
        text = self.session.settings.read_text()
        try:
            settings = json.loads(text)
        except (TypeError, ValueError):
            self.fail(f"{when}: the settings file does not parse: {text!r}")
        self.assertEqual(settings.get("server"), self.server.url, f"{when}: {text}")
        self.assertEqual(settings.get("theme"), "dark", f"{when}: {text}")
        return settings

    def test_killed_saves_leave_the_old_or_the_new_file(self):
        rng = random.Random(9)
        left_behind = [[PLANTED]]
        for kill in range(KILLS):
            before = self.session.settings.read_text()
            app = start_test_pages_app(self.session)
            # Saves are under way once the file changed.
            wait_until(lambda: self.session.settings.read_text() != before, START_TIMEOUT_SECONDS,
                       0.01, lambda: f"no save within {START_TIMEOUT_SECONDS} s:\n"
                       f"{app.stderr_text()}")
            # The running save's own temporary file may be there; those of the kill before not.
            stale = set(left_behind[-1]) if left_behind else set()
            self.assertFalse(stale & set(self.temporaries()),
                             "a start left the temporary files of the kill before")
            wait_until(lambda: True, rng.uniform(0.0, 0.3), 0.01)
            os.kill(app.pid, signal.SIGKILL)
            app.wait_exit(10)
            settings = self.read_settings(f"after kill {kill + 1}")
            self.assertIn(round(settings.get("opacity", 1.0), 2), WRITTEN_OPACITIES | {1.0},
                          settings)
            left_behind.append(self.temporaries())

        # The plain start (its dashboard does not save) opens the store and tidies up.
        self.server.dashboard_html = "<!doctype html><title>Stand-in dashboard</title>"
        app = start_test_pages_app(self.session)
        self.server.wait_for_request("/kestrane?app=1", START_TIMEOUT_SECONDS)
        wait_until(lambda: self.server.paths().count("/kestrane?app=1") >= KILLS + 1,
                   START_TIMEOUT_SECONDS, 0.05, "the last start did not load the dashboard")
        self.assertEqual(self.temporaries(), [])
        self.read_settings("after the last start")
        self.assertTrue(app.is_running(), app.stderr_text())
        print(f"{KILLS} kills during saves, {sum(map(bool, left_behind[1:]))} left a temporary file")


if __name__ == "__main__":
    unittest.main()
