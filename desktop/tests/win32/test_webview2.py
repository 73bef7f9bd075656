"""The WebView2 web view of the Windows build, run under Wine.

The program is webview2_probe.exe, a Win32 host of the real backend (one window, its web view,
a page folder served as the bundle, the capability and one command). Beside it is either the
test double of WebView2Loader.dll, which records what the backend asks of the engine and fires
the engine's events when the test says so, or the SDK's real loader, which under Wine finds no
runtime."""

import base64
import getpass
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import Session  # noqa: E402

from wine import WinePrefix, WineProgram, windows_path  # noqa: E402

BUILD = os.environ.get("KESTRANE_WIN32_BUILD", "")
MISSING = os.environ.get("KESTRANE_WEBVIEW2_MISSING", "")
REAL_LOADER = os.environ.get("KESTRANE_WEBVIEW2_LOADER", "")
# The Windows program of `make windows`, when it was built.
PROGRAM = os.environ.get("KESTRANE_WINDOWS_PROGRAM", "")
PAGE_DIR = os.environ.get("KESTRANE_PAGE_DIR", "")

LOCAL = "kestrane://kestrane.invalid"
SERVER = "http://127.0.0.1:8123"
DOUBLE = "[webview2-double] "
# One step of Wine: starting a program in a fresh prefix, or a command reaching the backend.
STEP_SECONDS = 60
# The pages of the bundle and the types they are served with.
PAGES = {
    "/setup.html": "text/html",
    "/settings.html": "text/html",
    "/i18n.js": "text/javascript",
    "/app.css": "text/css",
    "/settings.css": "text/css",
    "/mark.svg": "image/svg+xml",
}


def skip_reason():
    if MISSING:
        return f"the WebView2 tests need what this build lacks: {MISSING}"
    if not BUILD or not os.path.isfile(os.path.join(BUILD, "webview2_probe.exe")):
        return "the Windows build of the web view is not there (KESTRANE_WIN32_BUILD)"
    return None


class WineTestCase(unittest.TestCase):
    """A session and a Wine prefix for the class; one probe program per test."""

    loader = None  # the WebView2Loader.dll put beside the program

    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)
        cls.session = Session(cls.__name__, tray=None)
        cls.session.__enter__()
        try:
            cls.prefix = WinePrefix(cls.session)
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.session.close()

    def start_probe(self, url=LOCAL + "/setup.html", label="main"):
        folder = self.prefix.folder("probe")
        exe = os.path.join(folder, "webview2_probe.exe")
        shutil.copy(os.path.join(BUILD, "webview2_probe.exe"), exe)
        shutil.copy(self.loader(), os.path.join(folder, "WebView2Loader.dll"))
        log = self.session.artifact_path(f"{self.id().split('.')[-1]}.stderr")
        program = WineProgram(self.prefix, exe, [label, url, SERVER, windows_path(PAGE_DIR)], log)
        self.addCleanup(program.close)
        return program


class DoubleTestCase(WineTestCase):
    loader = staticmethod(lambda: os.path.join(BUILD, "webview2-double", "WebView2Loader.dll"))

    def start_on(self, url=LOCAL + "/setup.html", label="main"):
        probe = self.start_probe(url, label)
        probe.wait_for(f"{DOUBLE}navigation {url} committed", STEP_SECONDS)
        return probe


class NavigationTest(DoubleTestCase):
    def test_the_window_s_navigations_go_through_the_application_s_policy(self):
        probe = self.start_on()
        cases = [
            # (address, stays in the window)
            ("https://example.org/page", False),
            (SERVER + "/lovelace/0", True),
            ("http://127.0.0.1:8124/", False),
            ("mailto:someone@example.org", False),
        ]
        for url, stays in cases:
            with self.subTest(url=url):
                start = len(probe.lines)
                probe.send(f"link {url}")
                outcome = "committed" if stays else "cancelled"
                probe.wait_for(f"{DOUBLE}navigation {url} {outcome}", STEP_SECONDS, start)
                seen = probe.between(start, probe.sync(url, STEP_SECONDS))
                self.assertIn(f"[probe] allow_navigation {url} "
                              + ("allowed" if stays else "refused"), seen)
                self.assertEqual(f"[probe] open_external {url}" in seen, not stays, seen)

    def test_frames_load_web_pages_only_and_are_not_asked_about(self):
        probe = self.start_on(SERVER + "/lovelace/0")
        cases = [
            ("https://camera.example/stream", "loads"),
            ("about:blank", "loads"),
            ("mailto:someone@example.org", "cancelled"),
            ("file:///C:/windows/win.ini", "cancelled"),
            (LOCAL + "/settings.html", "cancelled"),
        ]
        for url, outcome in cases:
            with self.subTest(url=url):
                start = len(probe.lines)
                probe.send(f"frame-navigation {url}")
                probe.wait_for(f"{DOUBLE}frame-navigation {url} {outcome}", STEP_SECONDS, start)
                seen = probe.between(start, probe.sync(url, STEP_SECONDS))
                self.assertFalse([line for line in seen if line.startswith("[probe] ")], seen)

    def test_a_new_window_request_creates_no_window_and_goes_to_the_link_opener(self):
        probe = self.start_on(SERVER + "/lovelace/0")
        for url in (SERVER + "/lovelace/1", "https://example.org/"):
            with self.subTest(url=url):
                start = len(probe.lines)
                probe.send(f"new-window {url}")
                probe.wait_for(f"{DOUBLE}new-window {url} opened nothing", STEP_SECONDS, start)
                probe.wait_for(f"[probe] open_external {url}", STEP_SECONDS, start)


def invoke(call_id, command="get_server"):
    return f'{{"kind":"invoke","id":{call_id},"command":"{command}","args":null}}'


class AppearanceTest(DoubleTestCase):
    def test_the_canvas_takes_the_page_s_colour_and_the_page_follows_the_scale(self):
        probe = self.start_on()
        lines = probe.between(0, probe.sync("start", STEP_SECONDS))
        colours = [s for s in lines if "put_DefaultBackgroundColor" in s]
        # Before the page tells its colour: the engine's light canvas (Wine's apps are light).
        self.assertEqual(colours[0], f"{DOUBLE}put_DefaultBackgroundColor 255 255 255 255")
        self.assertIn(f"{DOUBLE}put_RasterizationScale 1.000000", lines)

        cases = [("rgb(43, 63, 107)", "255 43 63 107"), ("rgba(0, 0, 0, 0)", None)]
        for css, expected in cases:
            with self.subTest(css=css):
                probe.send(f"page-colour {css}")
                start = len(probe.lines)
                probe.send(f"host navigate {LOCAL}/settings.html")
                probe.wait_for(f"{DOUBLE}navigation {LOCAL}/settings.html committed",
                               STEP_SECONDS, start)
                seen = probe.between(start, probe.sync(css, STEP_SECONDS))
                set_colours = [s for s in seen if "put_DefaultBackgroundColor" in s]
                self.assertEqual(set_colours,
                                 [f"{DOUBLE}put_DefaultBackgroundColor {expected}"] if expected
                                 else [], seen)

        start = len(probe.lines)
        probe.send("host scale 1.5")
        probe.wait_for(f"{DOUBLE}put_RasterizationScale 1.500000", STEP_SECONDS, start)


class LoadReportTest(DoubleTestCase):
    def test_the_window_s_loads_and_their_failures_are_told(self):
        # (the engine's status, the server's answer, LoadFailure.Kind, code); None: no failure
        cases = [
            ("cannot-connect", 0, 0, "connection-refused"),
            ("host-name-not-resolved", 0, 1, "name-not-resolved"),
            ("timeout", 0, 2, "timed-out"),
            ("certificate-is-invalid", 0, 3, "certificate-5"),
            ("unknown", 503, 4, "http-503"),
            ("operation-canceled", 0, None, None),
        ]
        probe = self.start_on()
        for status, http, kind, code in cases:
            with self.subTest(status=status):
                url = f"{SERVER}/lovelace/{status}"
                start = len(probe.lines)
                probe.send(f"link {url}")
                probe.wait_for(f"[probe] load_started {url}", STEP_SECONDS, start)
                probe.wait_for(f"[probe] load_committed {url}", STEP_SECONDS, start)
                probe.send(f"navigation-failed {status} {http}")
                seen = probe.between(start, probe.sync(status, STEP_SECONDS))
                failures = [s for s in seen if s.startswith("[probe] load_failed")]
                expected = [] if kind is None else [f"[probe] load_failed {url} {kind} {code} {http}"]
                self.assertEqual(failures, expected, seen)

        # A refused navigation is not a load.
        start = len(probe.lines)
        probe.send("link https://example.org/")
        seen = probe.between(start, probe.sync("refused", STEP_SECONDS))
        self.assertFalse([s for s in seen if s.startswith("[probe] load_")], seen)


class BridgeTest(DoubleTestCase):
    def test_only_the_local_page_of_an_admitted_window_runs_commands(self):
        probe = self.start_on()
        start = len(probe.lines)
        probe.send(f"message {LOCAL}/setup.html {invoke(1)}")
        probe.wait_for("[probe] command get_server null", STEP_SECONDS, start)
        probe.wait_for(f'{DOUBLE}PostWebMessageAsJson {{"id":1,"ok":true,"value":"{SERVER}"}}',
                       STEP_SECONDS, start)

        refused = [
            f"message {SERVER}/lovelace/0 {invoke(2)}",
            f"message {LOCAL}.example.org/setup.html {invoke(3)}",
            f"message https://kestrane.invalid/setup.html {invoke(4)}",
            f"frame-message https://camera.example/ {invoke(5)}",
        ]
        for line in refused:
            with self.subTest(line=line):
                start = len(probe.lines)
                probe.send(line)
                seen = probe.between(start, probe.sync(line, STEP_SECONDS))
                self.assertFalse([s for s in seen if "command" in s and "[probe]" in s], seen)
                self.assertFalse([s for s in seen if "PostWebMessageAsJson" in s], seen)
                if line.startswith("frame-message"):
                    self.assertIn(f"{DOUBLE}frame-message reaches no handler", seen)

    def test_an_unknown_command_and_a_malformed_message_run_nothing(self):
        probe = self.start_on()
        start = len(probe.lines)
        probe.send(f"message {LOCAL}/setup.html {invoke(7, 'install_update')}")
        probe.send(f'message {LOCAL}/setup.html {{"kind":"invoke","command":"get_server"}}')
        probe.wait_for(lambda line: '{"id":7,' in line, STEP_SECONDS, start)
        seen = probe.between(start, probe.sync("after", STEP_SECONDS))
        self.assertFalse([s for s in seen if s.startswith("[probe] command")], seen)
        replies = [s for s in seen if "PostWebMessageAsJson" in s]
        self.assertEqual(len(replies), 1, seen)
        self.assertIn('{"id":7,"ok":false,"error":', replies[0])

    def test_a_window_the_capability_does_not_name_runs_nothing(self):
        probe = self.start_on(label="other")
        start = len(probe.lines)
        probe.send(f"message {LOCAL}/setup.html {invoke(1)}")
        seen = probe.between(start, probe.sync("after", STEP_SECONDS))
        self.assertFalse([s for s in seen if s.startswith("[probe] command")], seen)
        self.assertFalse([s for s in seen if "PostWebMessageAsJson" in s], seen)


def response_of(probe, url, start):
    index = probe.wait_for(lambda line: line.startswith(f"{DOUBLE}response {url} "),
                           STEP_SECONDS, start)
    words = probe.lines[index][len(f"{DOUBLE}response {url} "):]
    status, rest = words.split(" ", 1)
    headers = rest.split(" headers=", 1)[1].split(" body=", 1)[0].split("|")
    body = base64.b64decode(rest.split(" body=", 1)[1])
    return int(status), dict(h.split(": ", 1) for h in headers), body


class PageBundleTest(DoubleTestCase):
    def test_each_page_is_served_with_its_exact_bytes_and_type(self):
        probe = self.start_on()
        for key, content_type in PAGES.items():
            with self.subTest(key=key):
                start = len(probe.lines)
                probe.send(f"request other {LOCAL}{key}")
                status, headers, body = response_of(probe, LOCAL + key, start)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], content_type)
                self.assertNotIn("Content-Security-Policy", headers)
                with open(os.path.join(PAGE_DIR, key[1:]), "rb") as source:
                    self.assertEqual(body, source.read())

    def test_remote_content_reads_nothing_of_the_bundle(self):
        probe = self.start_on()
        start = len(probe.lines)
        probe.send(f"request fetch {LOCAL}/settings.html {SERVER}")
        self.assertEqual(response_of(probe, LOCAL + "/settings.html", start)[0], 403)
        start = len(probe.lines)
        probe.send(f"request other {LOCAL}/no-such-page.html")
        status, headers, _ = response_of(probe, LOCAL + "/no-such-page.html", start)
        self.assertEqual((status, headers["Content-Type"]), (404, "text/html; charset=utf-8"))

        # While the window shows the dashboard, its resources are refused and a navigation of
        # the window to a local page is served.
        probe.send(f"link {SERVER}/lovelace/0")
        probe.wait_for(f"{DOUBLE}navigation {SERVER}/lovelace/0 committed", STEP_SECONDS)
        start = len(probe.lines)
        probe.send(f"request stylesheet {LOCAL}/app.css")
        self.assertEqual(response_of(probe, LOCAL + "/app.css", start)[0], 403)
        start = len(probe.lines)
        probe.send(f"host navigate {LOCAL}/setup.html")
        self.assertEqual(response_of(probe, LOCAL + "/setup.html", start)[0], 200)


class RecoveryTest(DoubleTestCase):
    def test_a_failed_page_process_reloads_the_page_at_most_once_per_interval(self):
        page = SERVER + "/lovelace/0"
        probe = self.start_on(page)
        start = len(probe.lines)
        probe.send("process-failed render-exited")
        first = probe.wait_for("[kestrane] web view restarted: crashed", STEP_SECONDS, start)
        probe.wait_for(f"{DOUBLE}Navigate {page}", STEP_SECONDS, first)
        # Two more within the interval: one restart, once the interval is over.
        probe.send("process-failed render-exited")
        probe.send("process-failed render-unresponsive")
        second = probe.wait_for(lambda line: line.startswith("[kestrane] web view restarted"),
                                STEP_SECONDS, first + 1)
        self.assertEqual(probe.lines[second], "[kestrane] web view restarted: unresponsive")
        seen = probe.between(start, probe.sync("after", STEP_SECONDS))
        self.assertEqual(len([s for s in seen if "web view restarted" in s]), 2, seen)

    def test_a_lost_browser_process_gives_a_new_environment_and_web_view_on_the_same_page(self):
        page = SERVER + "/lovelace/0"
        probe = self.start_on(page)
        start = len(probe.lines)
        probe.send("process-failed browser-exited")
        probe.wait_for("[kestrane] web view restarted: the browser process ended", STEP_SECONDS,
                       start)
        created = probe.wait_for(
            lambda line: line.startswith(f"{DOUBLE}CreateCoreWebView2EnvironmentWithOptions"),
            STEP_SECONDS, start)
        probe.wait_for(f"{DOUBLE}CreateCoreWebView2Controller", STEP_SECONDS, created)
        probe.wait_for(f"{DOUBLE}navigation {page} committed", STEP_SECONDS, created)
        self.assertIn(f"{DOUBLE}Close", probe.between(start, created))

    def test_failures_of_other_processes_restart_nothing(self):
        probe = self.start_on(SERVER + "/lovelace/0")
        start = len(probe.lines)
        probe.send("process-failed gpu-exited")
        probe.send("process-failed frame-render-exited")
        seen = probe.between(start, probe.sync("after", STEP_SECONDS))
        self.assertFalse([s for s in seen if "restarted" in s or "Navigate" in s], seen)


class SuspendTest(DoubleTestCase):
    def test_a_hidden_page_is_suspended_and_resumed_before_it_shows(self):
        probe = self.start_on(SERVER + "/lovelace/0")
        for round_number in (1, 2):
            with self.subTest(round=round_number):
                start = len(probe.lines)
                probe.send("host hide")
                hidden = probe.wait_for(f"{DOUBLE}put_IsVisible 0", STEP_SECONDS, start)
                probe.wait_for(f"{DOUBLE}TrySuspend", STEP_SECONDS, hidden)
                start = len(probe.lines)
                probe.send("host show")
                resumed = probe.wait_for(f"{DOUBLE}Resume", STEP_SECONDS, start)
                probe.wait_for(f"{DOUBLE}put_IsVisible 1", STEP_SECONDS, resumed)

    def test_a_page_shown_again_soon_is_never_suspended(self):
        probe = self.start_on(SERVER + "/lovelace/0")
        start = len(probe.lines)
        probe.send("host hide")
        probe.send("host show")
        probe.wait_for(f"{DOUBLE}put_IsVisible 1", STEP_SECONDS, start)
        # A later hide arms a new suspension; the first one's was cancelled by the show.
        probe.send("host hide")
        suspended = probe.wait_for(f"{DOUBLE}TrySuspend", STEP_SECONDS, start)
        seen = probe.between(start, suspended + 1)
        self.assertEqual(len([s for s in seen if s == f"{DOUBLE}put_IsVisible 0"]), 2, seen)
        self.assertEqual(len([s for s in seen if s == f"{DOUBLE}TrySuspend"]), 1, seen)


class EnvironmentTest(DoubleTestCase):
    def test_one_environment_with_the_page_scheme_and_the_profile_in_the_data_folder(self):
        probe = self.start_on()
        lines = probe.between(0, probe.sync("after", STEP_SECONDS))
        created = [s for s in lines if "CreateCoreWebView2EnvironmentWithOptions" in s]
        self.assertEqual(len(created), 1, lines)
        self.assertTrue(created[0].endswith("\\app.kestrane.desktop\\WebView2"), created)
        self.assertIn(f"{DOUBLE}custom-scheme kestrane secure=1 authority=1 allowed-origins=0",
                      lines)
        self.assertIn(f"{DOUBLE}AddWebResourceRequestedFilter kestrane://* 0", lines)


class ProgramTestCase(WineTestCase):
    """The Windows program itself, with the double beside it."""

    loader = staticmethod(lambda: os.path.join(BUILD, "webview2-double", "WebView2Loader.dll"))

    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not os.path.isfile(PROGRAM):
            raise unittest.SkipTest("the Windows program is not built (make windows): "
                                    f"no {PROGRAM or 'KESTRANE_WINDOWS_PROGRAM'}")
        super().setUpClass()

    def setUp(self):
        self.folder = self.prefix.folder("program")
        shutil.copy(PROGRAM, os.path.join(self.folder, "kestrane-desktop.exe"))
        shutil.copy(self.loader(), os.path.join(self.folder, "WebView2Loader.dll"))
        roaming = os.path.join(self.prefix.path, "drive_c", "users", getpass.getuser(),
                               "AppData", "Roaming", "app.kestrane.desktop")
        shutil.rmtree(roaming, ignore_errors=True)
        self.settings_folder = roaming

    def write_settings(self, settings):
        os.makedirs(self.settings_folder, exist_ok=True)
        with open(os.path.join(self.settings_folder, "settings.json"), "w") as out:
            json.dump(settings, out)

    def start_program(self, name="app"):
        log = self.session.artifact_path(f"{self.id().split('.')[-1]}-{name}.stderr")
        program = WineProgram(self.prefix, os.path.join(self.folder, "kestrane-desktop.exe"), [],
                              log)
        self.addCleanup(program.close)
        return program


class ProgramPagesTest(ProgramTestCase):
    def test_the_program_serves_its_bundle_and_answers_its_own_pages_only(self):
        app = self.start_program()
        app.wait_for(f"{DOUBLE}navigation {LOCAL}/setup.html committed", STEP_SECONDS)
        for key, content_type in PAGES.items():
            with self.subTest(key=key):
                start = len(app.lines)
                app.send(f"request other {LOCAL}{key}")
                status, headers, body = response_of(app, LOCAL + key, start)
                self.assertEqual((status, headers["Content-Type"]), (200, content_type))
                with open(os.path.join(PAGE_DIR, key[1:]), "rb") as source:
                    self.assertEqual(body, source.read())

        start = len(app.lines)
        app.send(f"message {LOCAL}/setup.html {invoke(1)}")
        app.wait_for(f'{DOUBLE}PostWebMessageAsJson {{"id":1,"ok":true,"value":null}}',
                     STEP_SECONDS, start)
        start = len(app.lines)
        app.send(f"message {SERVER}/kestrane?app=1 {invoke(2, 'change_server')}")
        seen = app.between(start, app.sync("after", STEP_SECONDS))
        self.assertFalse([s for s in seen if "PostWebMessageAsJson" in s or "Navigate" in s],
                         seen)


class ProgramHiddenPanelTest(ProgramTestCase):
    def test_the_hidden_panel_s_page_is_suspended_and_resumed_when_shown(self):
        self.write_settings({"server": SERVER})
        app = self.start_program()
        dashboard = f"{SERVER}/kestrane?app=1"
        loaded = app.wait_for(f"{DOUBLE}navigation {dashboard} committed", STEP_SECONDS)
        app.wait_for(f"{DOUBLE}TrySuspend", STEP_SECONDS, loaded)
        # A second start hands over to the running one, which shows its panel.
        start = len(app.lines)
        second = self.start_program("second")
        self.assertEqual(second.wait_exit(STEP_SECONDS), 0)
        resumed = app.wait_for(f"{DOUBLE}Resume", STEP_SECONDS, start)
        app.wait_for(f"{DOUBLE}put_IsVisible 1", STEP_SECONDS, resumed)


class WithoutRuntimeTest(WineTestCase):
    loader = staticmethod(lambda: REAL_LOADER)

    def test_the_host_says_the_runtime_is_missing_in_a_box_and_ends_with_101(self):
        self.check_box_and_status(self.start_probe())

    def test_the_program_says_the_runtime_is_missing_in_a_box_and_ends_with_101(self):
        if not PROGRAM or not os.path.isfile(PROGRAM):
            self.skipTest(f"the Windows program is not built (make windows): no {PROGRAM}")
        folder = self.prefix.folder("program")
        shutil.copy(PROGRAM, os.path.join(folder, "kestrane-desktop.exe"))
        shutil.copy(REAL_LOADER, os.path.join(folder, "WebView2Loader.dll"))
        log = self.session.artifact_path("program-without-runtime.stderr")
        program = WineProgram(self.prefix, os.path.join(folder, "kestrane-desktop.exe"), [], log)
        self.addCleanup(program.close)
        self.check_box_and_status(program)

    def check_box_and_status(self, probe):
        x11 = self.session.x11
        boxes = []

        def box_shown():
            boxes[:] = x11.windows(name="^Kestrane Desktop$")
            return bool(boxes)

        from harness import wait_until
        wait_until(box_shown, STEP_SECONDS, message="no message box titled 'Kestrane Desktop'")
        self.session.screenshot(f"runtime-missing-box-{self.id().split('.')[-1]}")
        # Wine takes the key as a user's only when it comes as input to the focused window.
        x11.run("xdotool", "windowactivate", "--sync", str(boxes[0]))
        x11.run("xdotool", "key", "Return")
        self.assertEqual(probe.wait_exit(STEP_SECONDS), 101)
        probe.close()
        self.assertIn("Kestrane Desktop could not start: "
                      "the Microsoft Edge WebView2 Runtime is not installed", probe.lines)


if __name__ == "__main__":
    unittest.main()
