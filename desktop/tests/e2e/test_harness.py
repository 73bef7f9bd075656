"""The harness's own guarantees, checked with ordinary X clients so that a fault in it cannot
pass for (or hide) a fault in the app."""

import base64
import hashlib
import json
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest
import urllib.error
import urllib.request

from harness import (
    CANNOT_START,
    EXITS_NONZERO,
    RECORDS,
    Image,
    Session,
    StandinBrowser,
    StandinServer,
    WaitTimeout,
    read_png,
    wait_until,
)
from harness import dashboard, self_contained
from harness.frames import FrameRecorder
from harness.processes import pids_with_environment, stop
from harness.page_look import GRADIENT_THROUGH, GRADIENT_TOP, custom_properties
from harness.session import MARKER_ENV
from harness.setup_page import setup_page_problems


class SessionTest(unittest.TestCase):
    def test_tray_strut_shapes_the_work_area(self):
        for position, workarea in (("bottom", (0, 0, 1920, 1050)), ("top", (0, 30, 1920, 1050))):
            with self.subTest(position), Session(self.id(), panel_position=position) as session:
                self.assertEqual(session.x11.workarea(), workarea)

    def test_window_queries_screenshots_and_teardown(self):
        with Session(self.id()) as session:
            root = session.root
            x11 = session.x11
            client = subprocess.Popen(
                ["xmessage", "-title", "Kestrane", "-geometry", "440x760+100+100", "hi"],
                env=session.env,
                stderr=subprocess.DEVNULL,
            )
            window = wait_until(x11.windows, 5)[0]

            geometry = x11.geometry(window)
            self.assertEqual((geometry.width, geometry.height, geometry.viewable), (440, 760, True))
            wait_until(lambda: x11.active_window() == window, 5)
            x11.run("xprop", "-id", str(window), "-f", "_NET_WM_PID", "32c",
                    "-set", "_NET_WM_PID", str(client.pid))
            self.assertEqual(x11.windows(pid=client.pid), [window])
            self.assertEqual(x11.windows(pid=os.getpid()), [])

            screen = session.screenshot("screen")
            self.assertEqual(screen.crop(geometry.x, geometry.y, 440, 760).pixel(5, 5), (255,) * 3)
            self.assertEqual(read_png(session.artifact_path("screen.png")).rgb, screen.rgb)
            filtered_png = session.artifact_path("filtered.png")
            subprocess.run(["import", "-window", "root", "png24:" + filtered_png],
                           env=session.env, check=True)
            self.assertEqual(read_png(filtered_png).rgb, screen.rgb)

            x11.run("xdotool", "windowunmap", "--sync", str(window))
            self.assertEqual(x11.windows(), [])
            self.assertIn(window, x11.windows(visible_only=False))
            self.assertFalse(x11.geometry(window).viewable)

        self.assertEqual(pids_with_environment(f"{MARKER_ENV}={root}"), [])
        self.assertIsNotNone(client.wait(1))
        self.assertFalse(os.path.exists(root))


    def test_frame_recorder_sees_each_new_picture_in_its_true_colours(self):
        colour = (0x20, 0x40, 0x80)
        with Session(self.id()) as session:
            with FrameRecorder(session.display, (150, 150, 40, 30)) as recorder:
                client = subprocess.Popen(
                    ["xmessage", "-bg", "#204080", "-geometry", "300x200+100+100", " "],
                    env=session.env,
                    stderr=subprocess.DEVNULL,
                )
                self.addCleanup(stop, client)
                wait_until(lambda: recorder.frames and recorder.frames[-1].image.pixel(0, 0)
                           == colour, 5, message=lambda: f"frames seen: {recorder.frames}")
            self.assertEqual(recorder.frames[0].image.pixel(20, 15), (0, 0, 0))
            self.assertEqual(recorder.frames[-1].image.rgb, bytes(colour) * 40 * 30)
            seconds = [frame.seconds for frame in recorder.frames]
            self.assertEqual(seconds, sorted(seconds))


class StandinBrowserTest(unittest.TestCase):
    def test_gio_hands_addresses_to_the_standin(self):
        cases = (
            (RECORDS, 0, ["mailto:someone@example.invalid"]),
            (EXITS_NONZERO, 0, ["mailto:someone@example.invalid"]),
            (CANNOT_START, None, []),
        )
        with Session(self.id()) as session:
            for behaviour, gio_status, recorded in cases:
                with self.subTest(behaviour):
                    browser = StandinBrowser(session, behaviour)
                    os.makedirs(os.path.dirname(browser.log_path), exist_ok=True)
                    open(browser.log_path, "w").close()
                    result = subprocess.run(["gio", "open", "mailto:someone@example.invalid"],
                                            env=session.env, capture_output=True, timeout=10)
                    if gio_status is None:
                        self.assertNotEqual(result.returncode, 0)
                    else:
                        self.assertEqual(result.returncode, gio_status, result.stderr)
                        wait_until(browser.addresses, 5)
                    self.assertEqual(browser.addresses(), recorded)


class StandinServerTest(unittest.TestCase):
    def fetch(self, url):
        try:
            with urllib.request.urlopen(url, timeout=5) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, ""

    def test_serves_records_and_waits(self):
        with StandinServer(dashboard_html="<p>dash</p>") as server:
            server.serve("/extra", "<p>extra</p>")
            cases = (
                ("/kestrane?app=1", 200, "<p>dash</p>"),
                ("/kestrane", 200, "<p>dash</p>"),
                ("/extra?x=1", 200, "<p>extra</p>"),
                ("/report?result=ok", 204, ""),
                ("/kestrane/other", 404, None),
            )
            for path, status, body in cases:
                with self.subTest(path):
                    got_status, got_body = self.fetch(server.url + path)
                    self.assertEqual(got_status, status)
                    if body is not None:
                        self.assertEqual(got_body, body)

            self.assertEqual(server.paths(), [path for path, _, _ in cases])
            self.assertEqual(server.wait_for_request("/report", 1, prefix=True).path,
                             "/report?result=ok")
            with self.assertRaises(WaitTimeout):
                server.wait_for_request("/report", 0.2)

    def test_pushes_state_changes_over_a_websocket_until_it_stops(self):
        with StandinServer() as server:
            server.serve_updates(interval=0.05)
            self.assertEqual(self.fetch(server.url + dashboard.UPDATES_PATH)[0], 404,
                             "a plain GET is no WebSocket")
            client = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            self.addCleanup(client.close)
            key = base64.b64encode(b"sixteen byte key").decode()
            client.sendall(f"GET {dashboard.UPDATES_PATH} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           .encode())
            stream = client.makefile("rb")
            head = []
            while (line := stream.readline()) not in (b"\r\n", b""):
                head.append(line.decode().strip())
            self.assertEqual(head[0], "HTTP/1.1 101 Switching Protocols")
            # RFC 6455's accept key of this client key.
            accept = base64.b64encode(hashlib.sha1(
                (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
            self.assertIn(f"Sec-WebSocket-Accept: {accept}", head)
            cards = []
            for _ in range(3):
                opcode, length = struct.unpack("!BB", stream.read(2))
                self.assertEqual((opcode, length & 0x80), (0x81, 0), "an unmasked text frame")
                change = json.loads(stream.read(length))
                self.assertRegex(change["state"], r"^\d+\.\d$")
                cards.append(change["card"])
            self.assertEqual(cards, [0, 1, 2])
        # A stopped server ends the connection instead of leaving the page connected.
        while stream.read(4096):
            pass


class StandinDashboardTest(unittest.TestCase):
    def test_the_page_holds_what_tests_click_and_what_they_add(self):
        cases = (
            ({}, dashboard.CARDS),
            ({"cards": dashboard.SHORT_CARDS}, dashboard.SHORT_CARDS),
            ({"heavy": True}, dashboard.HEAVY_CARDS),
        )
        for options, cards in cases:
            with self.subTest(**options):
                page = dashboard.dashboard_html(**options, extra_html="<script>probe()</script>")
                self.assertEqual(page.count("<ha-card "), cards)
                for element in dashboard.fixed_places():
                    self.assertIn(f'id="{element}"', page)
                self.assertTrue(page.rstrip().endswith("<script>probe()</script></body></html>"))

    def test_frames_and_updates_only_when_asked(self):
        plain = dashboard.dashboard_html()
        self.assertNotIn("WebSocket(", plain)
        self.assertIn('id="camera" title="Camera" src="about:blank"', plain)
        live = dashboard.dashboard_html(frame_origin="http://127.0.0.1:5", live_updates=True)
        self.assertIn('src="http://127.0.0.1:5/camera"', live)
        self.assertIn(dashboard.UPDATES_PATH, live)


SUITE_RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python_suite.py")
SKIPPED = 77  # the suites' SKIP_RETURN_CODE in ctest


class SuiteRunnerTest(unittest.TestCase):
    """What ctest hears of a suite: a skipped test never passes for a passed one."""

    def test_status_of_a_suite(self):
        passes = "def test_passes(self): pass"
        skips = "def test_skips(self): self.skipTest('no display here')"
        fails = "def test_fails(self): self.fail('wrong')"
        cases = (
            ("all pass", [passes], 0),
            ("one skipped", [passes, skips], SKIPPED),
            ("all skipped", [skips], SKIPPED),
            ("skipped in setUpClass",
             ["@classmethod\ndef setUpClass(cls): raise unittest.SkipTest('absent')", passes],
             SKIPPED),
            ("one failed", [passes, fails], 1),
            ("failed and skipped", [skips, fails], 1),
            ("no tests", [], 1),
            ("known fault", ["@unittest.expectedFailure\n" + fails, passes], 0),
            ("known fault fixed", ["@unittest.expectedFailure\n" + passes], 1),
        )
        for name, methods, status in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                body = "\n".join(textwrap.indent(method, "    ") for method in methods)
                with open(os.path.join(folder, "test_fixture.py"), "w", encoding="utf-8") as out:
                    out.write("import unittest\n\n\nclass Fixture(unittest.TestCase):\n"
                              f"    x = 1\n{body}\n")
                result = subprocess.run([sys.executable, SUITE_RUNNER, "test_fixture"],
                                        cwd=folder, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == SKIPPED:
                    self.assertRegex(result.stderr, r"skipped:\n.*(no display here|absent)")


class SelfContainedTest(unittest.TestCase):
    """Nothing the tests read may sit beside the repository: a fresh clone has nothing there."""

    def test_which_reads_count_as_beside_the_repository(self):
        # "/" stands for a temporary folder that holds the repository's parent.
        repository, allowed = "/src/kestrane", ["/src/kestrane-build", "/"]
        cases = (
            ("/src/shared/fixtures/dashboard/make_dashboard.py", True),
            ("/src/kestrane-other/file", True),  # a name that only starts like the repository's
            ("/src/kestrane/desktop/tests/e2e/harness/dashboard.py", False),
            ("/src/kestrane", False),
            ("/src/kestrane-build/e2e-artifacts/shot.png", False),
            ("/src/.cache/fontconfig/cache", False),
            ("/usr/share/fonts/font.ttf", False),
            ("/src", False),
        )
        for path, beside in cases:
            with self.subTest(path):
                self.assertEqual(self_contained.reads_beside(path, repository, allowed), beside)

    def test_the_harness_refuses_to_read_beside_the_repository(self):
        parent = os.path.dirname(self_contained.REPOSITORY_ROOT)
        if parent == os.sep:
            self.skipTest("the repository is at the top of the file system")
        beside = os.path.join(parent, "shared", "fixtures", "dashboard", "make_dashboard.py")
        with self.assertRaisesRegex(PermissionError, "beside the repository"):
            with open(beside, encoding="utf-8"):
                pass

    def test_no_source_names_a_file_beside_the_repository(self):
        outside = re.compile(r"\.\./shared|[\"']\.\.[\"'],\s*[\"']shared[\"']"
                             r"|CMAKE_SOURCE_DIR\}/\.\.|/work/")
        root = self_contained.REPOSITORY_ROOT
        found = []
        for folder, subfolders, files in os.walk(root):
            if folder == root:
                subfolders[:] = [name for name in subfolders
                                 if name != ".git" and not name.startswith("build")]
            for name in files:
                path = os.path.join(folder, name)
                if name == ".git" or os.path.samefile(path, __file__):
                    continue  # a worktree's .git file names the main repository's folder
                try:
                    with open(path, encoding="utf-8") as source:
                        text = source.read()
                except (UnicodeDecodeError, OSError):
                    continue  # not text
                found += [f"{os.path.relpath(path, root)}: {match.group(0)}"
                          for match in outside.finditer(text)]
        self.assertEqual(found, [])


def gradient_page(mark_centre=None, width=440, height=760):
    """A vertical gradient through the setup page's colours, with a 64 px square if asked."""
    rows = []
    for y in range(height):
        share = 2 * y / (height - 1)
        if share <= 1:
            start, end = GRADIENT_TOP, GRADIENT_THROUGH
        else:
            start, end, share = GRADIENT_THROUGH, (190, 110, 90), share - 1
        colour = bytes(round(a + (b - a) * share) for a, b in zip(start, end))
        rows.append(bytearray(colour * width))
    if mark_centre:
        centre_x, centre_y = mark_centre
        for y in range(centre_y - 32, centre_y + 32):
            rows[y][(centre_x - 32) * 3 : (centre_x + 32) * 3] = bytes((240, 160, 80)) * 64
    return Image(width, height, b"".join(rows))


class SetupPageRecognitionTest(unittest.TestCase):
    def test_needs_the_gradient_and_the_mark_heading_the_column(self):
        cases = (
            ("mark heading the column", gradient_page((64, 200)), False),
            ("no mark", gradient_page(), True),
            ("mark centred", gradient_page((220, 330)), True),
            ("mark at the bottom", gradient_page((64, 700)), True),
            ("blank page", Image(440, 760, b"\xff" * 440 * 760 * 3), True),
        )
        for name, page, rejected in cases:
            with self.subTest(name):
                self.assertEqual(bool(setup_page_problems(page)), rejected,
                                 setup_page_problems(page))


class PageLookTest(unittest.TestCase):
    def test_reads_the_custom_properties_of_root_rules_only(self):
        cases = (
            ("one rule", ":root {\n  --ink: #f6f1e4;\n  --line: rgba(0, 0, 0, 0.5);\n}",
             {"--ink": "#f6f1e4", "--line": "rgba(0, 0, 0, 0.5)"}),
            ("spaces around the colon", ":root{--ink :  #ffffff ;}", {"--ink": "#ffffff"}),
            ("another rule's property", "body { --ink: #000000; }\n:root { --cream: #f4edd9; }",
             {"--cream": "#f4edd9"}),
            ("a commented-out rule", "/* :root { --ink: #000000; } */ :root { --ink: #ffffff; }",
             {"--ink": "#ffffff"}),
            ("a later rule overrides", ":root { --ink: #000000; }\n:root { --ink: #ffffff; }",
             {"--ink": "#ffffff"}),
            ("plain properties", ":root { color-scheme: dark; }", {}),
        )
        for name, css, expected in cases:
            with self.subTest(name):
                self.assertEqual(custom_properties(css), expected)


if __name__ == "__main__":
    unittest.main()
