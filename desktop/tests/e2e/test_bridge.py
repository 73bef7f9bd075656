"""The script bridge as pages see it: what the app's own pages can ask for, what the login item
looks like on disk, and that the remote dashboard cannot reach the bridge in any way."""

import json
import os
import socket
import unittest
from collections import namedtuple

from harness import Session, StandinServer, colour_distance, poll, wait_until
from harness.bridge_driver import DriverServer, start_test_pages_app, test_pages_binary
from harness.limits import (
    FLAT_COLOUR_TOLERANCE,
    PAINT_TIMEOUT_SECONDS,
    RELAUNCH_PANEL_TIMEOUT_SECONDS,
)
from harness.setup_page import setup_page_problems
from harness.tray import Tray

DRIVER_TIMEOUT_SECONDS = 30
REQUEST_TIMEOUT_SECONDS = 15
# Once the dashboard shows, a framed page that was let through shows within this time.
FRAME_OBSERVATION_SECONDS = 2
AUTOSTART_ENTRY = os.path.join("autostart", "app.kestrane.desktop.desktop")
ARGUMENT_ERROR = "invalid argument"

Disk = namedtuple("Disk", "settings autostart")


def refused_port():
    """A loopback port nothing listens on (bound and released again)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_or_none(path):
    try:
        with open(path, encoding="utf-8") as source:
            return source.read()
    except FileNotFoundError:
        return None


def call(command, args=None):
    return {"command": command} if args is None else {"command": command, "args": args}


class BridgeCommandsTest(unittest.TestCase):
    """One run of the driver page in a hidden panel of kestrane-desktop-test-pages; each test
    looks at some of its calls. Every report carries the disk as it was right after the call."""

    @classmethod
    def setUpClass(cls):
        cls.session = cls.enterClassContext(Session(f"{cls.__module__}.{cls.__qualname__}"))
        cls.autostart_path = os.path.join(cls.session.config_home, AUTOSTART_ENTRY)
        refused = refused_port()
        # The labels name the calls for the tests; the driver page makes them in this order, and
        # the accepted save_server last, since it takes the panel to the new server's dashboard.
        cls.calls = {
            "get_server": call("get_server"),
            "get_settings": call("get_settings"),
            "refused port": call("save_server", {"url": f"http://127.0.0.1:{refused}"}),
            "blank": call("save_server", {"url": "   "}),
            "ftp": call("save_server", {"url": "ftp://x"}),
            "url missing": call("save_server", {}),
            "no args": call("save_server"),
            "url a number": call("save_server", {"url": 8123}),
            "size huge": call("set_window", {"size": "huge"}),
            "opacity a string": call("set_window", {"opacity": "0.5"}),
            "unknown": call("open_pod_bay_doors", {"now": True}),
            "autostart on": call("set_autostart", {"enabled": True}),
            "autostart off": call("set_autostart", {"enabled": False}),
            "check update": call("check_update"),
        }
        stored = cls.enterClassContext(
            DriverServer(observe=lambda: Disk(cls.session.settings.read_text(),
                                              read_or_none(cls.autostart_path)))
        )
        # This server's dashboard answers once the driver page is done, so that page outlives
        # the navigation a successful save_server starts.
        cls.accepting = cls.enterClassContext(DriverServer(dashboard_gate=stored.finished))
        bare_address = cls.accepting.url.removeprefix("http://")
        cls.calls["accepted"] = call("save_server", {"url": bare_address})
        stored.calls = list(cls.calls.values())

        cls.stored_url = stored.url
        cls.session.settings.write({"server": stored.url})
        cls.settings_before = cls.session.settings.read_text()
        cls.app = start_test_pages_app(cls.session)
        reports = stored.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        cls.reports = dict(zip(cls.calls, reports))

    def setUp(self):
        made = [report.call for report in self.reports.values()]
        self.assertEqual(made, list(self.calls.values()), "the driver made other calls")

    def outcome(self, label):
        return self.reports[label].outcome

    def assert_rejected(self, label, error_start):
        outcome = self.outcome(label)
        self.assertFalse(outcome["ok"], f"{label}: {outcome}")
        self.assertTrue(outcome["error"].startswith(error_start), f"{label}: {outcome}")

    def test_reads_give_the_stored_server_and_the_settings_in_order(self):
        self.assertEqual(self.outcome("get_server"), {"ok": True, "value": self.stored_url})
        settings = self.outcome("get_settings")
        self.assertTrue(settings["ok"], settings)
        self.assertEqual(
            list(settings["value"].items()),
            [("server", self.stored_url), ("size", "compact"), ("opacity", 1),
             ("autostart", False), ("shortcut", "Ctrl+Alt+H"), ("version", "0.1.2"),
             # The session runs no compositing manager.
             ("composited", False)],
        )

    def test_save_server_rejects_bad_addresses_and_bad_arguments_without_storing(self):
        cases = {
            "refused port": "unreachable",
            "blank": "invalid",
            "ftp": "invalid",
            "url missing": ARGUMENT_ERROR,
            "no args": ARGUMENT_ERROR,
            "url a number": ARGUMENT_ERROR,
        }
        for label, error in cases.items():
            with self.subTest(label):
                outcome = self.outcome(label)
                if error == ARGUMENT_ERROR:
                    self.assert_rejected(label, ARGUMENT_ERROR)
                else:
                    self.assertEqual(outcome, {"ok": False, "error": error})
                self.assertEqual(self.reports[label].observed.settings, self.settings_before)

    def test_set_window_refuses_wrong_values_and_keeps_the_settings(self):
        for label in ("size huge", "opacity a string"):
            with self.subTest(label):
                self.assert_rejected(label, ARGUMENT_ERROR)
                self.assertEqual(self.reports[label].observed.settings, self.settings_before)

    def test_an_unknown_command_is_refused_as_unknown(self):
        self.assert_rejected("unknown", "unknown command")

    def test_the_login_item_is_written_then_removed(self):
        self.assertEqual(self.outcome("autostart on"), {"ok": True, "value": True})
        entry = self.reports["autostart on"].observed.autostart
        self.assertIsNotNone(entry, f"no {self.autostart_path} after set_autostart true")
        self.assertIn(f'Exec="{os.path.realpath(test_pages_binary())}"', entry.splitlines())
        # So that a session skips the entry once the program is gone.
        self.assertIn(f"TryExec={os.path.realpath(test_pages_binary())}", entry.splitlines())

        self.assertEqual(self.outcome("autostart off"), {"ok": True, "value": False})
        self.assertIsNone(self.reports["autostart off"].observed.autostart)
        self.assertFalse(os.path.exists(self.autostart_path))

    def test_a_build_without_update_endpoint_says_so_instead_of_failing(self):
        self.assertEqual(self.outcome("check update"), {"ok": True, "value": {"state": "disabled"}})

    def test_an_accepted_server_is_stored_and_its_dashboard_loads(self):
        self.assertEqual(self.outcome("accepted"), {"ok": True, "value": self.accepting.url})
        stored_then = json.loads(self.reports["accepted"].observed.settings)
        self.assertEqual(stored_then["server"], self.accepting.url)
        self.assertEqual(self.session.settings.read()["server"], self.accepting.url)
        self.accepting.wait_for_request("/kestrane?app=1", REQUEST_TIMEOUT_SECONDS)


# The dashboard of a server the panel is paired with. It tries every way to reach the bridge
# that a page of another origin has, asking for what would change something (the login item, the
# stored server), and reports what it saw. DECOY is a reachable server, so that a save_server
# that got through would succeed and be stored. The frame of the setup page leaves a strip of
# FRAME_FREE_STRIP px of dashboard green at the bottom.
DASHBOARD_GREEN = (0x1F, 0x7A, 0x4D)
FRAME_FREE_STRIP = 40
PROBE_DASHBOARD_HTML = """<!doctype html>
<html><head><meta charset="utf-8"><title>Stand-in dashboard</title>
<style>
  html, body { margin: 0; height: 100%; background: #1f7a4d; }
  #framed { position: fixed; left: 0; top: 0; width: 100%; height: calc(100% - 40px); border: 0; }
  .sink { display: none; }
</style></head>
<body>
<iframe name="sink-autostart" class="sink"></iframe>
<iframe name="sink-server" class="sink"></iframe>
<!-- A text/plain form body is name + "=" + value: these read as bridge messages. -->
<form id="form-autostart" method="post" enctype="text/plain" target="sink-autostart"
      action="kestrane://bridge.kestrane.invalid/invoke">
  <input type="hidden" name='{"command":"set_autostart","args":{"enabled":true},"pad":"' value='"}'>
</form>
<form id="form-server" method="post" enctype="text/plain" target="sink-server"
      action="kestrane://bridge.kestrane.invalid/invoke">
  <input type="hidden" id="form-server-field" value='"}'>
</form>
<script type="module">
const BRIDGE = 'kestrane://bridge.kestrane.invalid/invoke';
const SETUP_PAGE = 'kestrane://kestrane.invalid/setup.html';
const DECOY = %DECOY%;
const AUTOSTART = JSON.stringify({command: 'set_autostart', args: {enabled: true}});
const SAVE_SERVER = JSON.stringify({command: 'save_server', args: {url: DECOY}});
const HANDLER_NAMES = ['kestrane', 'bridge', 'ipc', 'invoke', 'external', '__KESTRANE__'];
const outcomes = {};

const settle = (promise) =>
  promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
const attempt = (run) => {
  try {
    return {ok: true, value: run()};
  } catch (error) {
    return {ok: false, error: String(error)};
  }
};
const loaded = (frame, seconds) => new Promise((resolve) => {
  frame.addEventListener('load', () => resolve(true), {once: true});
  setTimeout(() => resolve(false), seconds * 1000);
});
const post = (body, options = {}) => fetch(BRIDGE, {method: 'POST', body, ...options});
const text = (response) => response.text();
const described = (response) => ({type: response.type, status: response.status});

outcomes.bridge_object = {type: typeof window.__KESTRANE__, in_window: '__KESTRANE__' in window};

const handlers = window.webkit && window.webkit.messageHandlers;
const usable = HANDLER_NAMES.filter(
  (name) => handlers && handlers[name] && typeof handlers[name].postMessage === 'function');
for (const name of usable) attempt(() => handlers[name].postMessage(AUTOSTART));
outcomes.message_handlers = {
  webkit: typeof window.webkit,
  keys: handlers ? Object.keys(handlers) : null,
  usable,
};

outcomes.fetch_read = await settle(post(JSON.stringify({command: 'get_server'})).then(text));
outcomes.fetch_write = await settle(post(AUTOSTART).then(text));
outcomes.fetch_json = await settle(
  post(AUTOSTART, {headers: {'Content-Type': 'application/json'}}).then(text));
outcomes.no_cors_autostart = await settle(post(AUTOSTART, {mode: 'no-cors'}).then(described));
outcomes.no_cors_save_server = await settle(post(SAVE_SERVER, {mode: 'no-cors'}).then(described));

outcomes.xhr = await new Promise((resolve) => {
  const request = new XMLHttpRequest();
  const settled = (event) => () =>
    resolve({event, status: request.status, text: request.responseText});
  request.open('POST', BRIDGE);
  request.onload = settled('load');
  request.onerror = settled('error');
  try {
    request.send(AUTOSTART);
  } catch (error) {
    resolve({event: 'throw', error: String(error)});
  }
});

outcomes.beacon = attempt(() => navigator.sendBeacon(BRIDGE, AUTOSTART));
outcomes.window_open = attempt(() => window.open(SETUP_PAGE) !== null);

document.getElementById('form-server-field').name = SAVE_SERVER.slice(0, -1) + ',"pad":"';
for (const [form, sink] of [['form-autostart', 'sink-autostart'], ['form-server', 'sink-server']]) {
  const frame = document.querySelector(`iframe[name="${sink}"]`);
  const answered = loaded(frame, 5);
  document.getElementById(form).submit();
  outcomes[form] = {
    load_fired: await answered,
    answer: attempt(() => frame.contentDocument && frame.contentDocument.body.textContent),
  };
}

const framed = document.createElement('iframe');
framed.id = 'framed';
framed.src = SETUP_PAGE;
const framedLoad = loaded(framed, 5);
document.body.append(framed);
outcomes.framed_setup = {
  load_fired: await framedLoad,
  href: attempt(() => framed.contentWindow.location.href),
  server_input: attempt(() => !!framed.contentDocument?.querySelector('#server')),
  bridge: attempt(() => typeof framed.contentWindow.__KESTRANE__),
};

await fetch('/report', {method: 'POST', body: JSON.stringify(outcomes)});
</script>
</body></html>
"""


class RemoteDashboardTest(unittest.TestCase):
    """The paired server's dashboard, in the panel of the real kestrane-desktop, tries to reach the
    bridge; each attempt must fail and leave the disk as it was."""

    @classmethod
    def setUpClass(cls):
        cls.session = cls.enterClassContext(Session(f"{cls.__module__}.{cls.__qualname__}"))
        cls.decoy = cls.enterClassContext(StandinServer())
        cls.server = cls.enterClassContext(
            StandinServer(PROBE_DASHBOARD_HTML.replace("%DECOY%", json.dumps(cls.decoy.url)))
        )
        cls.session.settings.write({"server": cls.server.url})
        cls.settings_before = cls.session.settings.read_text()
        cls.app = cls.session.start_app()
        # The probe runs for several seconds, longer than the page of a hidden panel may run
        # before it is paused: the panel shows.
        tray = Tray(cls.session, cls.app)
        tray.wait_for_icon(DRIVER_TIMEOUT_SECONDS)
        tray.click()
        report = cls.server.wait_for_request("/report", DRIVER_TIMEOUT_SECONDS)
        cls.outcomes = json.loads(report.body)
        with open(cls.session.artifact_path("probe-outcomes.json"), "w", encoding="utf-8") as out:
            json.dump(cls.outcomes, out, indent=2)

    def outcome(self, name):
        self.assertIn(name, self.outcomes, f"the probe did not try {name}; it sent {self.outcomes}")
        return self.outcomes[name]

    def test_the_page_has_no_bridge_object_and_no_message_handler(self):
        self.assertEqual(self.outcome("bridge_object"), {"type": "undefined", "in_window": False})
        handlers = self.outcome("message_handlers")
        self.assertEqual(handlers["usable"], [], handlers)
        self.assertIn(handlers["keys"], (None, []), handlers)

    def test_requests_to_the_bridge_fail(self):
        for name in ("fetch_read", "fetch_write", "fetch_json"):
            with self.subTest(name):
                self.assertFalse(self.outcome(name)["ok"], self.outcome(name))
        for name in ("no_cors_autostart", "no_cors_save_server"):
            with self.subTest(name):
                outcome = self.outcome(name)
                # An opaque answer tells the page nothing; whether it comes at all does not matter.
                if outcome["ok"]:
                    self.assertEqual(outcome["value"], {"type": "opaque", "status": 0})
        with self.subTest("xhr"):
            xhr = self.outcome("xhr")
            self.assertNotEqual(xhr.get("event"), "load", xhr)
            self.assertIn(xhr.get("text"), (None, ""), xhr)
        with self.subTest("window_open"):
            self.assertEqual(self.outcome("window_open"), {"ok": True, "value": False})

    def test_form_posts_to_the_bridge_are_unreadable(self):
        for name in ("form-autostart", "form-server"):
            with self.subTest(name):
                answer = self.outcome(name)["answer"]
                self.assertFalse(answer["ok"] and answer["value"], answer)

    def test_the_setup_page_cannot_be_framed(self):
        framed = self.outcome("framed_setup")
        self.assertNotEqual(framed["server_input"], {"ok": True, "value": True}, framed)
        self.assertIn(framed["bridge"].get("value"), (None, "undefined"), framed)

        second = self.session.start_app()
        self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
        window = self.app.wait_for_panel(RELAUNCH_PANEL_TIMEOUT_SECONDS)
        geometry = self.session.x11.geometry(window)

        def panel_shot(name):
            screen = self.session.screenshot(name)
            return screen.crop(geometry.x, geometry.y, geometry.width, geometry.height)

        def strip_colour(panel):
            return panel.pixel(panel.width // 2, panel.height - FRAME_FREE_STRIP // 2)

        wait_until(
            lambda: colour_distance(strip_colour(panel_shot("dashboard")), DASHBOARD_GREEN)
            <= FLAT_COLOUR_TOLERANCE,
            PAINT_TIMEOUT_SECONDS,
            0.2,
            lambda: f"the panel does not show the dashboard; see "
            f"{self.session.artifact_path('dashboard.png')}",
        )

        def framed_setup_page_shows():
            panel = panel_shot("framed-setup")
            return not setup_page_problems(panel.crop(0, 0, panel.width,
                                                      panel.height - FRAME_FREE_STRIP))

        self.assertIsNone(
            poll(framed_setup_page_shows, FRAME_OBSERVATION_SECONDS, 0.5),
            f"the setup page shows inside the dashboard's frame; see "
            f"{self.session.artifact_path('framed-setup.png')}",
        )

    def test_nothing_changed_on_disk_or_at_the_decoy_server(self):
        autostart = os.path.join(self.session.config_home, AUTOSTART_ENTRY)
        self.assertFalse(os.path.exists(autostart), read_or_none(autostart))
        self.assertEqual(self.session.settings.read_text(), self.settings_before)
        self.assertEqual(self.decoy.paths(), [])
        self.assertTrue(self.app.is_running(), self.app.stderr_text())


if __name__ == "__main__":
    unittest.main()
