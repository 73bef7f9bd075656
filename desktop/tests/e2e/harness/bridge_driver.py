"""Driving the script bridge from a page of the app's own origin.

kestrane-desktop-test-pages serves the pages of tests/e2e/pages; its setup.html asks the bridge
for the stored server, fetches the calls to make from it and reports every outcome back. A
DriverServer is that stored server: its dashboard sends the panel to the driver page once, it
hands out the calls and collects the reports.
"""

import json
import os
import threading
from collections import namedtuple
from http.server import BaseHTTPRequestHandler
from unittest import mock
from urllib.parse import urlsplit

from .app import BINARY_ENV
from .loopback_http import LoopbackHttpServer
from .waiting import WaitTimeout

TEST_PAGES_BINARY_ENV = "KESTRANE_TEST_PAGES_BINARY"
DRIVER_PAGE = "kestrane://kestrane.invalid/setup.html"
DASHBOARD_PATH = "/kestrane"
GATE_TIMEOUT_SECONDS = 30

DASHBOARD_HTML = """<!doctype html>
<html><head><meta charset="utf-8"><title>Stand-in dashboard</title></head>
<body style="margin:0;background:#1f7a4d">{script}</body></html>
"""
TO_DRIVER_SCRIPT = f"<script>location.replace({json.dumps(DRIVER_PAGE)});</script>"

# One outcome of the driver page: the call as sent, {"ok": bool, "value" | "error": ...} as the
# page saw it, and what `observe` returned while the page waited for the report to be taken.
Report = namedtuple("Report", "call outcome observed")


def test_pages_binary():
    path = os.environ.get(TEST_PAGES_BINARY_ENV)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"set {TEST_PAGES_BINARY_ENV} to the built kestrane-desktop-test-pages")
    return path


def start_test_pages_app(session, *args):
    """Starts kestrane-desktop-test-pages in the session, like session.start_app."""
    # App takes its executable from the environment only.
    with mock.patch.dict(os.environ, {BINARY_ENV: test_pages_binary()}):
        return session.start_app(*args)


class DriverServer(LoopbackHttpServer):
    """A loopback stand-in Home Assistant for the driver page; use as a context manager.

    calls: the bridge calls the driver page makes, each {"command": ..., "args": ...}; they may
    be replaced until the app starts. The first dashboard request answers with a page that moves
    on to the driver page (when there are calls), later ones with a plain dashboard. observe()
    runs while the page waits for each report, so it sees the state between one call and the
    next. dashboard_gate (an Event) holds every dashboard answer until it is set: the page the
    panel leaves for this dashboard stays alive until then (e.g. `stored.finished`, so that a
    driver whose save_server took it here can still report).
    """

    def __init__(self, calls=(), observe=lambda: None, dashboard_gate=None):
        self.calls = list(calls)
        self._observe = observe
        self._dashboard_gate = dashboard_gate
        self._dashboards_served = 0
        self._paths = []
        self._reports = []
        self._finish = None
        self._changed = threading.Condition()
        self.finished = threading.Event()
        super().__init__(self._handler_class())

    def paths(self):
        """Every requested path with its query, in arrival order."""
        with self._changed:
            return list(self._paths)

    def wait_for_request(self, path, timeout):
        with self._changed:
            if self._changed.wait_for(lambda: path in self._paths, timeout):
                return
            seen = list(self._paths)
        raise WaitTimeout(f"no request for {path!r} within {timeout:g} s; requests seen: {seen}")

    def wait_for_reports(self, timeout):
        """The reports once the page said it is done; WaitTimeout shows those that came."""
        with self._changed:
            if not self._changed.wait_for(lambda: self._finish is not None, timeout):
                raise WaitTimeout(
                    f"the driver page did not finish within {timeout:g} s; requests seen: "
                    f"{self._paths}; reports: {self._reports}"
                )
            if self._finish.get("error"):
                raise AssertionError(f"the driver page failed: {self._finish['error']}")
            return list(self._reports)

    def _take_report(self, body):
        message = json.loads(body)
        with self._changed:
            if "call" in message:
                self._reports.append(Report(message["call"], message["outcome"], self._observe()))
            if message.get("done"):
                self._finish = message
                self.finished.set()
            self._changed.notify_all()

    def _dashboard(self):
        with self._changed:
            first = self._dashboards_served == 0
            self._dashboards_served += 1
        if self._dashboard_gate is not None:
            self._dashboard_gate.wait(GATE_TIMEOUT_SECONDS)
        script = TO_DRIVER_SCRIPT if first and self.calls else ""
        return DASHBOARD_HTML.format(script=script), "text/html; charset=utf-8"

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _answer(self, status, body=b"", content_type="text/plain"):
                content = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Cache-Control", "no-store")
                # The driver page is of another origin and reads /calls.
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                try:
                    self.wfile.write(content)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page went on to the next dashboard and no longer listens

            def do_GET(self):
                with server._changed:
                    server._paths.append(self.path)
                    server._changed.notify_all()
                route = urlsplit(self.path).path
                if route == DASHBOARD_PATH:
                    self._answer(200, *server._dashboard())
                elif route == "/calls":
                    self._answer(200, json.dumps(server.calls), "application/json")
                else:
                    self._answer(404, "not found")

            def do_POST(self):
                with server._changed:
                    server._paths.append(self.path)
                    server._changed.notify_all()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if urlsplit(self.path).path != "/report":
                    self._answer(404, "not found")
                    return
                server._take_report(body)
                self._answer(200, "taken")

            def log_message(self, *args):
                pass

        return Handler
