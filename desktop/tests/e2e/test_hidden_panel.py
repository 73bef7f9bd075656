"""The panel with the shared dashboard while it is hidden and when it shows again: it is never
mapped before the first click, it shows the finished dashboard, and the page, whose timers run
seldom while it is hidden, catches up with the current time at once when it shows again."""

import time
import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.dashboard import dashboard_available
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems
from harness.tray import Tray

START_TIMEOUT_SECONDS = 15
CHANGE_TIMEOUT_SECONDS = 5
# Long enough for the hidden page's timers to be throttled.
HIDDEN_SECONDS = 6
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


@unittest.skipUnless(dashboard_available(), "the shared dashboard generator is not beside the "
                     "repository (../shared/fixtures/dashboard)")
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


if __name__ == "__main__":
    unittest.main()
