"""The panel with the stand-in dashboard while it is hidden and when it shows again: it is never
mapped before the first click, it shows the finished dashboard, its page is paused a few seconds
after it hides and catches up with the current time at once when it shows again, and a paused
page's process never outlives the app."""

import os
import signal
import time
import unittest

from harness import Session, StandinServer, poll, processes, wait_until
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems
from harness.limits import CHANGE_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.tray import Tray

# Long enough for the hidden page to be paused (after 5 s).
HIDDEN_SECONDS = 6
PAUSE_TIMEOUT_SECONDS = 10
SETTINGS_ENTRY = 2  # Open, Reload, Settings…, Quit
QUIT_ENTRY = 3
# The clock ticks every second; once shown, its next tick must come within this.
CATCH_UP_MS = 1500
CLOCK_REPORT = "/report?clock"

# Reports every change of the dashboard's clock while the page is visible: how long after the
# page became visible, and whether the clock shows the time of that moment.
CLOCK_REPORTER = """
let shownAt = document.visibilityState === "visible" ? performance.now() : null;
document.addEventListener("visibilitychange", () => {
  shownAt = document.visibilityState === "visible" ? performance.now() : null;
});
new MutationObserver(() => {
  if (shownAt === null) return;
  const clock = document.getElementById("clock").textContent;
  const current = clock === new Date().toLocaleTimeString();
  fetch(`/report?clock&after=${Math.round(performance.now() - shownAt)}&current=${current}`);
}).observe(document.getElementById("clock"), {childList: true, characterData: true, subtree: true});
"""


class HiddenPanelTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.server = self.enterContext(StandinServer(dashboard_html(extra_script=CLOCK_REPORTER)))
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        self.server.wait_for_request(LOADED_REPORT, START_TIMEOUT_SECONDS)

    def clock_reports(self):
        return [path for path in self.server.paths() if path.startswith(CLOCK_REPORT)]

    def show(self):
        self.tray.click()
        return self.app.wait_for_panel(CHANGE_TIMEOUT_SECONDS)

    def hide(self):
        self.tray.click()
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows after a click on the icon")

    def paused_web_processes(self):
        return [pid for pid in processes.web_processes(self.session) if processes.is_stopped(pid)]

    def wait_paused(self):
        return wait_until(self.paused_web_processes, PAUSE_TIMEOUT_SECONDS, 0.2,
                          "the hidden panel's web process was not paused")

    def test_the_dashboard_is_prepared_unseen_and_catches_up_after_a_hidden_while(self):
        # While the page is prepared for the first show, nothing maps on the screen.
        shown = poll(self.app.panel_windows, 1.0)
        self.assertFalse(shown, f"the hidden panel mapped a window: {shown}")

        panel = self.show()
        picture = wait_until(
            lambda: (lambda shot: shot if not dashboard_problems(shot) else None)(
                self.session.x11.screenshot(window=panel)),
            CHANGE_TIMEOUT_SECONDS, 0.1,
            lambda: f"the shown panel lacks the dashboard: "
            f"{dashboard_problems(self.session.x11.screenshot(window=panel))}")
        picture.save_png(self.session.artifact_path("first-show.png"))
        time.sleep(1)  # lets the toggle guard of the focus loss pass
        self.hide()

        time.sleep(HIDDEN_SECONDS)
        seen = len(self.clock_reports())
        self.show()
        report = wait_until(
            lambda: self.clock_reports()[seen] if len(self.clock_reports()) > seen else None,
            CHANGE_TIMEOUT_SECONDS, 0.05, "the clock did not tick after the panel showed")
        after = int(report.split("after=")[1].split("&")[0])
        self.assertLessEqual(after, CATCH_UP_MS, f"the clock ticked {after} ms after the show")
        self.assertIn("current=true", report, "the clock did not show the current time")
        self.session.screenshot("second-show")

    def test_the_hidden_page_pauses_but_not_the_settings_window_and_ends_with_the_app(self):
        # Prepared and never shown, the panel's page pauses too.
        [paused] = self.wait_paused()
        self.show()
        self.assertFalse(processes.is_stopped(paused), "the shown panel's page stays paused")
        time.sleep(1)  # lets the toggle guard of the focus loss pass
        self.hide()
        self.assertEqual(self.wait_paused(), [paused])

        # The settings window, shown while the panel is hidden, keeps its page running.
        self.tray.open_menu().click_entry(SETTINGS_ENTRY)
        wait_until(lambda: len(processes.web_processes(self.session)) == 2, CHANGE_TIMEOUT_SECONDS,
                   0.1, "the settings window's page got no web process")
        time.sleep(HIDDEN_SECONDS)
        self.assertEqual(self.paused_web_processes(), [paused])

        for ending in ("quit from the tray menu", "killed"):
            with self.subTest(ending):
                pages = processes.web_processes(self.session)
                self.wait_paused()
                if ending == "killed":
                    os.kill(self.app.pid, signal.SIGKILL)
                else:
                    self.tray.open_menu().click_entry(QUIT_ENTRY)
                self.app.wait_exit(CHANGE_TIMEOUT_SECONDS)
                wait_until(lambda: not any(processes.is_alive(pid) for pid in pages),
                           CHANGE_TIMEOUT_SECONDS, 0.1,
                           lambda: f"web processes outlived the app: {pages}")
                self.app = self.session.start_app()
                self.tray = Tray(self.session, self.app)
                self.tray.wait_for_icon(START_TIMEOUT_SECONDS)


if __name__ == "__main__":
    unittest.main()
