"""The script bridge as pages see it: what the app's own pages can ask for, what the login item
looks like on disk, and that the remote dashboard cannot reach the bridge in any way."""

import json
import os
import socket
import unittest
from collections import namedtuple

from harness import Session, StandinServer, poll, wait_until
from harness.bridge_driver import DriverServer, start_test_pages_app, test_pages_binary
from harness.setup_page import setup_page_problems

DRIVER_TIMEOUT_SECONDS = 30
REQUEST_TIMEOUT_SECONDS = 15
PANEL_TIMEOUT_SECONDS = 10
# A framed page that was let through would paint within this time.
FRAME_OBSERVATION_SECONDS = 3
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
        cls.session = cls.enterClassContext(Session(cls.__qualname__))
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
        }
        stored = cls.enterClassContext(
            DriverServer(observe=lambda: Disk(cls.session.settings.read_text(),
                                              read_or_none(cls.autostart_path)))
        )
        # This server's dashboard answers once the driver page is done, so that page outlives
        # the navigation a successful save_server starts.
        cls.accepting = cls.enterClassContext(DriverServer(dashboard_gate=stored.finished))
        cls.calls["accepted"] = call("save_server", {"url": cls.accepting.url.removeprefix("http://")})
        stored.calls = list(cls.calls.values())

        cls.stored_url = stored.url
        cls.session.settings.write({"server": stored.url})
        cls.settings_before = cls.session.settings.read_text()
        cls.app = start_test_pages_app(cls.session)
        reports = stored.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        cls.reports = dict(zip(cls.calls, reports))
        cls.unanswered = list(cls.calls)[len(reports):]

    def setUp(self):
        self.assertEqual(self.unanswered, [], f"calls without a report; see {self.app.stderr_path}")
        for label, report in self.reports.items():
            self.assertEqual(report.call, self.calls[label], "the driver made other calls")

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
             ("autostart", False), ("shortcut", "Ctrl+Alt+H"), ("version", "0.1.2")],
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

        self.assertEqual(self.outcome("autostart off"), {"ok": True, "value": False})
        self.assertIsNone(self.reports["autostart off"].observed.autostart)
        self.assertFalse(os.path.exists(self.autostart_path))

    def test_an_accepted_server_is_stored_and_its_dashboard_loads(self):
        self.assertEqual(self.outcome("accepted"), {"ok": True, "value": self.accepting.url})
        self.assertEqual(self.reports["accepted"].observed.settings,
                         self.session.settings.read_text())
        self.assertEqual(self.session.settings.read()["server"], self.accepting.url)
        self.accepting.wait_for_request("/kestrane?app=1", REQUEST_TIMEOUT_SECONDS)


# The dashboard of a server the panel is paired with. It tries every way to reach the bridge
# that a page of another origin has, writing where a call would change something (the login
# item, the stored server), and reports what it saw. DECOY is a reachable server, so that a
# save_server that got through would succeed and be stored.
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
<!-- text/plain form bodies read as JSON: name + "=" + value. -->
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
const DECOY = %DECOY%;
const AUTOSTART = JSON.stringify({command: 'set_autostart', args: {enabled: true}});
const SAVE_SERVER = JSON.stringify({command: 'save_server', args: {url: DECOY}});
const HANDLER_NAMES = ['kestrane', 'bridge', 'ipc', 'invoke', 'external', '__KESTRANE__'];
const outcomes = {};

const settle = (promise) =>
  promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
const attempt = (fn) => { try { return {ok: true, value: fn()}; } catch (error) { return {ok: false, error: String(error)}; } };
const loaded = (element, seconds) => new Promise((resolve) => {
  element.addEventListener('load', () => resolve(true), {once: true});
  setTimeout(() => resolve(false), seconds * 1000);
});
const described = (response) => ({type: response.type, status: response.status});

outcomes.bridge_object = {type: typeof window.__KESTRANE__, in_window: '__KESTRANE__' in window};

const handlers = window.webkit && window.webkit.messageHandlers;
const usable = HANDLER_NAMES.filter((name) => handlers && handlers[name] && typeof handlers[name].postMessage === 'function');
for (const name of usable) attempt(() => handlers[name].postMessage(AUTOSTART));
outcomes.message_handlers = {
  webkit: typeof window.webkit,
  keys: handlers ? Object.keys(handlers) : null,
  usable,
};

outcomes.fetch_read = await settle(fetch(BRIDGE, {method: 'POST', body: JSON.stringify({command: 'get_server'})}).then((r) => r.text()));
outcomes.fetch_write = await settle(fetch(BRIDGE, {method: 'POST', body: AUTOSTART}).then((r) => r.text()));
outcomes.fetch_json = await settle(fetch(BRIDGE, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: AUTOSTART}).then((r) => r.text()));
outcomes.no_cors_autostart = await settle(fetch(BRIDGE, {method: 'POST', mode: 'no-cors', body: AUTOSTART}).then(described));
outcomes.no_cors_save_server = await settle(fetch(BRIDGE, {method: 'POST', mode: 'no-cors', body: SAVE_SERVER}).then(described));

outcomes.xhr = await new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.open('POST', BRIDGE);
  request.onload = () => resolve({event: 'load', status: request.status, text: request.responseText});
  request.onerror = () => resolve({event: 'error', status: request.status, text: request.responseText});
  try { request.send(AUTOSTART); } catch (error) { resolve({event: 'throw', error: String(error)}); }
});

outcomes.beacon = attempt(() => navigator.sendBeacon(BRIDGE, AUTOSTART));
outcomes.window_open = attempt(() => window.open('kestrane://kestrane.invalid/setup.html') !== null);

const serverField = document.getElementById('form-server-field');
serverField.name = SAVE_SERVER.slice(0, -1) + ',"pad":"';
for (const [form, sink] of [['form-autostart', 'sink-autostart'], ['form-server', 'sink-server']]) {
  const frame = document.querySelector(`iframe[name="${sink}"]`);
  const done = loaded(frame, 5);
  document.getElementById(form).submit();
  outcomes[form] = {load_fired: await done, document: attempt(() => frame.contentDocument && frame.contentDocument.body.textContent)};
}

const framed = document.createElement('iframe');
framed.id = 'framed';
framed.src = 'kestrane://kestrane.invalid/setup.html';
const framedLoad = loaded(framed, 5);
document.body.append(framed);
const loadFired = await framedLoad;
outcomes.framed_setup = {
  load_fired: loadFired,
  href: attempt(() => framed.contentWindow.location.href),
  has_server_input: attempt(() => !!(framed.contentDocument && framed.contentDocument.querySelector('#server'))),
  bridge: attempt(() => typeof framed.contentWindow.__KESTRANE__),
};

// A call that got through to the app may still be writing.
await new Promise((resolve) => setTimeout(resolve, 500));
await fetch('/report', {method: 'POST', body: JSON.stringify(outcomes)});
</script>
</body></html>
"""

DASHBOARD_GREEN = (0x1F, 0x7A, 0x4D)
FRAME_FREE_STRIP = 40


class RemoteDashboardTest(unittest.TestCase):
    """The paired server's dashboard, in the panel of the real kestrane-desktop, tries to reach the
    bridge; each attempt must fail and leave the disk as it was."""

    @classmethod
    def setUpClass(cls):
        cls.session = cls.enterClassContext(Session(cls.__qualname__))
        cls.decoy = cls.enterClassContext(StandinServer())
        cls.server = cls.enterClassContext(
            StandinServer(PROBE_DASHBOARD_HTML.replace("%DECOY%", json.dumps(cls.decoy.url)))
        )
        cls.session.settings.write({"server": cls.server.url})
        cls.settings_before = cls.session.settings.read_text()
        cls.app = cls.session.start_app()
        report = cls.server.wait_for_request("/report", DRIVER_TIMEOUT_SECONDS)
        cls.outcomes = json.loads(report.body)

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
                document = self.outcome(name)["document"]
                self.assertFalse(document["ok"] and document["value"], document)

    def test_the_setup_page_cannot_be_framed(self):
        framed = self.outcome("framed_setup")
        self.assertFalse(framed["has_server_input"]["ok"] and framed["has_server_input"]["value"],
                         framed)
        self.assertFalse(framed["bridge"]["ok"] and framed["bridge"]["value"] != "undefined",
                         framed)

        second = self.session.start_app()
        self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
        panel = self.app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        geometry = self.session.x11.geometry(panel)
        shots = []

        def framed_setup_page_shows():
            screen = self.session.screenshot(f"framed-setup-{len(shots)}")
            shots.append(screen.crop(geometry.x, geometry.y, geometry.width, geometry.height))
            frame = shots[-1].crop(0, 0, geometry.width, geometry.height - FRAME_FREE_STRIP)
            return not setup_page_problems(frame)

        self.assertIsNone(poll(framed_setup_page_shows, FRAME_OBSERVATION_SECONDS, 0.5),
                          "the setup page shows inside the dashboard's frame")
        strip = shots[-1].pixel(geometry.width // 2, geometry.height - FRAME_FREE_STRIP // 2)
        self.assertEqual(strip, DASHBOARD_GREEN, "the panel does not show the dashboard")

    def test_nothing_changed_on_disk_or_at_the_decoy_server(self):
        autostart = os.path.join(self.session.config_home, AUTOSTART_ENTRY)
        self.assertFalse(os.path.exists(autostart), read_or_none(autostart))
        self.assertEqual(self.session.settings.read_text(), self.settings_before)
        self.assertEqual(self.decoy.paths(), [])
        self.assertTrue(self.app.is_running(), self.app.stderr_text())


if __name__ == "__main__":
    unittest.main()
