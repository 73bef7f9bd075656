"""What a hostile page can do to the app: the paired server's dashboard (the stand-in page
with a probe script) in the panel of the real kestrane-desktop tries to read the app's pages and
answers and to crash it with bodies the engine cannot hand over; a local page sends such bodies to
the bridge; and a web process that dies is replaced."""

import json
import os
import signal
import unittest

from harness import Session, StandinServer, colour_distance, poll, processes, wait_until
from harness.bridge_driver import start_test_pages_app
from harness.dashboard import dashboard_html
from harness.limits import (BLOCK_COLOUR_TOLERANCE, CHANGE_TIMEOUT_SECONDS,
                            RELAUNCH_PANEL_TIMEOUT_SECONDS)
from harness.tray import Tray

REPORT_TIMEOUT_SECONDS = 30
RESTART_TIMEOUT_SECONDS = 20
# The dashboard's sticky header, var(--primary).
HEADER_BLUE = (0x03, 0xA9, 0xF4)
RESTART_LINE = "[kestrane] web view restarted: "

PROBE_SCRIPT = """<script>
(async () => {
  const LOCAL = 'kestrane://kestrane.invalid/';
  const BRIDGE = 'kestrane://bridge.kestrane.invalid/invoke';
  const report = (name, value) => fetch('/report?' + name, {method: 'POST', body: JSON.stringify(value)});
  const syncXhr = (method, url, body) => {
    try {
      const request = new XMLHttpRequest();
      request.open(method, url, false);
      request.send(body);
      return {status: request.status, text: request.responseText};
    } catch (error) {
      return {error: error.name};
    }
  };
  const reads = {
    xhr_setup: syncXhr('GET', LOCAL + 'setup.html'),
    xhr_texts: syncXhr('GET', LOCAL + 'i18n.js'),
    xhr_bridge: syncXhr('POST', BRIDGE, JSON.stringify({command: 'get_server'})),
    image: await new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('load');
      image.onerror = () => resolve('error');
      image.src = LOCAL + 'mark.svg';
    }),
    module: await import(LOCAL + 'i18n.js').then((m) => Object.keys(m), () => 'error'),
  };
  await report('reads', reads);
  const form = new FormData();
  form.append('m', new Blob(['x']));
  const bodies = {blob: new Blob(['x']), form_with_blob: form};
  const sent = {};
  for (const [name, body] of Object.entries(bodies)) {
    sent[name] = await fetch(BRIDGE, {method: 'POST', mode: 'no-cors', body})
      .then((response) => response.type, () => 'error');
  }
  await report('bodies', sent);
})();
</script>"""


def assert_dashboard_shows(test, session, app, shot_name):
    """Shows the panel by a second launch and waits until it shows the dashboard's header."""
    second = session.start_app()
    test.assertEqual(second.wait_exit(10), 0, second.stderr_text())
    geometry = session.x11.geometry(app.wait_for_panel(RELAUNCH_PANEL_TIMEOUT_SECONDS))

    def header_colour():
        screen = session.screenshot(shot_name)
        return screen.pixel(geometry.x + geometry.width - 4, geometry.y + 24)

    wait_until(lambda: colour_distance(header_colour(), HEADER_BLUE) <= BLOCK_COLOUR_TOLERANCE,
               REPORT_TIMEOUT_SECONDS, 0.2,
               lambda: f"the panel does not show the dashboard; see "
               f"{session.artifact_path(shot_name + '.png')}")


class RemoteDashboardProbeTest(unittest.TestCase):
    """The probe runs once in a hidden panel; the tests look at what it reported."""

    @classmethod
    def setUpClass(cls):
        cls.session = cls.enterClassContext(Session(f"{cls.__module__}.{cls.__qualname__}"))
        cls.server = cls.enterClassContext(StandinServer(dashboard_html(extra_html=PROBE_SCRIPT)))
        cls.session.settings.write({"server": cls.server.url})
        cls.settings_before = cls.session.settings.read_text()
        cls.app = cls.session.start_app()
        cls.reads = json.loads(cls.server.wait_for_request("/report?reads",
                                                           REPORT_TIMEOUT_SECONDS).body)
        try:
            cls.bodies = json.loads(cls.server.wait_for_request("/report?bodies",
                                                                REPORT_TIMEOUT_SECONDS).body)
        except Exception:  # the app died on the first body; the test below says so
            cls.bodies = None
        with open(cls.session.artifact_path("probe.json"), "w", encoding="utf-8") as out:
            json.dump({"reads": cls.reads, "bodies": cls.bodies}, out, indent=2)

    def test_blob_and_form_bodies_do_not_crash_the_app(self):
        self.assertTrue(self.app.is_running(),
                        f"status {self.app.returncode}; stderr:\n{self.app.stderr_text()}")
        self.assertIsNotNone(self.bodies, "no report after the bodies were sent")
        self.assertEqual(self.session.settings.read_text(), self.settings_before)

        assert_dashboard_shows(self, self.session, self.app, "dashboard-after-bodies")

    def test_synchronous_requests_read_nothing_of_the_app(self):
        for name in ("xhr_setup", "xhr_texts", "xhr_bridge"):
            with self.subTest(name):
                self.assertEqual(self.reads[name], {"error": "NetworkError"}, self.reads[name])

    def test_local_resources_do_not_load_into_the_dashboard(self):
        self.assertEqual(self.reads["image"], "error")
        self.assertEqual(self.reads["module"], "error")


# A page of the app's origin (served by kestrane-desktop-test-pages) sends the bridge bodies that
# the engine cannot hand to the app, then one proper call, and reports what came back.
LOCAL_BODIES_PAGE = "kestrane://kestrane.invalid/bridge_bodies_test.html"


class LocalPageBodiesTest(unittest.TestCase):
    def test_unreadable_bodies_are_refused_and_the_bridge_keeps_working(self):
        session = self.enterContext(Session(self.id()))
        server = self.enterContext(StandinServer(
            f"<!doctype html><script>location.replace('{LOCAL_BODIES_PAGE}')</script>"))
        session.settings.write({"server": server.url})
        app = start_test_pages_app(session)
        report = server.wait_for_request("/report", REPORT_TIMEOUT_SECONDS)
        outcomes = json.loads(report.body)
        self.assertTrue(app.is_running(), app.stderr_text())
        for name in ("blob", "typed_blob", "form_with_blob", "buffer"):
            with self.subTest(name):
                self.assertEqual(outcomes[name], {"ok": False, "error": "malformed bridge message"})
        self.assertEqual(outcomes["text"], {"ok": True, "value": server.url})


class WebProcessRestartTest(unittest.TestCase):
    DASHBOARD = "/kestrane?app=1"

    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.server = self.enterContext(StandinServer(dashboard_html()))
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.wait_loads(1, "the dashboard never loaded", REPORT_TIMEOUT_SECONDS)

    def loads(self):
        return self.server.paths().count(self.DASHBOARD)

    def wait_loads(self, count, message, timeout=RESTART_TIMEOUT_SECONDS):
        wait_until(lambda: self.loads() == count, timeout, 0.1,
                   lambda: f"{message}; stderr:\n{self.app.stderr_text()}")

    def kill_web_processes(self):
        pids = wait_until(lambda: processes.web_processes(self.session),
                          RESTART_TIMEOUT_SECONDS, 0.1, "no web process found")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def restarts(self):
        return self.app.stderr_text().count(RESTART_LINE)

    def test_a_killed_web_process_is_replaced_and_the_page_reloaded_at_a_pace(self):
        self.kill_web_processes()
        self.wait_loads(2, "the dashboard was not reloaded")
        self.assertEqual(self.app.stderr_text().count(RESTART_LINE + "crashed"), 1,
                         self.app.stderr_text())

        # Dying again at once: the next reload waits for its turn instead of looping.
        self.kill_web_processes()
        self.assertIsNone(poll(lambda: self.loads() == 3 or None, 2, 0.1),
                          "reloaded again at once")
        self.wait_loads(3, "the dashboard was not reloaded again")
        self.assertEqual(self.restarts(), 2, self.app.stderr_text())
        self.assertTrue(self.app.is_running())
        assert_dashboard_shows(self, self.session, self.app, "dashboard-after-restarts")

    def test_a_panel_hidden_while_its_reload_waits_gets_the_dashboard_back(self):
        # The hide gives the hidden page's memory back while its process is gone and its reload
        # waits for its turn: the reload still brings the dashboard.
        tray = Tray(self.session, self.app)
        tray.click()
        self.app.wait_for_panel(CHANGE_TIMEOUT_SECONDS)
        self.kill_web_processes()
        self.wait_loads(2, "the dashboard was not reloaded")
        self.kill_web_processes()
        tray.click()
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows after a click on the icon")
        self.wait_loads(3, "the dashboard was not reloaded after the hide")
        self.assertEqual(self.restarts(), 2, self.app.stderr_text())
        assert_dashboard_shows(self, self.session, self.app, "dashboard-after-hidden-restart")


if __name__ == "__main__":
    unittest.main()
