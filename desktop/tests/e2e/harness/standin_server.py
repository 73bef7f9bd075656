"""A loopback stand-in for the Home Assistant server the app is paired with."""

import json
import os
import threading
import time
from collections import namedtuple
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

from .dashboard import UPDATES_PATH
from .loopback_http import LoopbackHttpServer
from .waiting import WaitTimeout
from .websocket import accept_key, text_frame

DASHBOARD_PATH = "/kestrane"
REPORT_PATH = "/report"

DEFAULT_DASHBOARD_HTML = """<!doctype html>
<html><head><meta charset="utf-8"><title>Stand-in dashboard</title>
<style>html, body { margin: 0; height: 100%; background: #1f7a4d; color: #fff; }</style>
</head><body><h1>Stand-in dashboard</h1></body></html>
"""

# at: time.monotonic() when the request arrived.
RecordedRequest = namedtuple("RecordedRequest", "method path headers body at")
Reply = namedtuple("Reply", "status content_type body")


class StandinServer(LoopbackHttpServer):
    """Serves the dashboard page at /kestrane (any query) and records every request.

    Pages are configurable per test: set `dashboard_html`, or `serve(path, ...)` any path
    (matched without its query; the dashboard's too, until `unserve(path)`). /report answers 204
    so page scripts can report back with fetch('/report?...'). Everything else is 404. `port`
    brings a server back on the port of one that was stopped. `hold(path)` keeps the requests
    for a path (without its query) waiting unanswered until `release(path)`, like a server that
    accepted and has not answered yet. `serve_updates()` answers the dashboard's WebSocket with a
    state change every second, as Home Assistant pushes them.
    """

    def __init__(self, dashboard_html=DEFAULT_DASHBOARD_HTML, port=0):
        self.dashboard_html = dashboard_html
        self._replies = {REPORT_PATH: Reply(204, "text/plain", b"")}
        self._requests = []
        self._changed = threading.Condition()
        self._held = {}
        self._update_routes = {}
        self._websocket_routes = {}
        self._folders = {}
        self._stopping = threading.Event()
        self.updates_sent = 0
        super().__init__(self._handler_class(), port)

    def hold(self, path):
        self._held[path] = threading.Event()

    def release(self, path):
        held = self._held.pop(path, None)
        if held:
            held.set()

    def stop(self):
        for path in list(self._held):
            self.release(path)
        # Ends the WebSocket connections too: a stopped server is gone for the page.
        self._stopping.set()
        super().stop()

    def serve_updates(self, path=UPDATES_PATH, interval=1.0):
        """Answers a WebSocket at path with a state change at once and then every interval."""
        self._update_routes[path] = interval

    def serve_websocket(self, path, session):
        """Answers a WebSocket at path: session(handler) runs once the handshake is done, on the
        connection's own thread, reading from handler.rfile and writing to handler.wfile."""
        self._websocket_routes[path] = session

    def serve_folder(self, prefix, folder, content_type="text/javascript"):
        """Serves the files under folder at prefix + their relative path (nothing outside it)."""
        self._folders[prefix.rstrip("/") + "/"] = (os.path.realpath(folder), content_type)

    def serve(self, path, body, content_type="text/html; charset=utf-8", status=200):
        self._replies[path] = Reply(status, content_type, body)

    def unserve(self, path):
        self._replies.pop(path, None)

    def requests(self):
        with self._changed:
            return list(self._requests)

    def paths(self):
        """Every requested path with its query, in arrival order."""
        return [request.path for request in self.requests()]

    def wait_for_request(self, path, timeout, prefix=False):
        """The first request for exactly path (path + query), or starting with it if prefix."""

        def matching():
            return next(
                (
                    request
                    for request in self._requests
                    if request.path == path or (prefix and request.path.startswith(path))
                ),
                None,
            )

        with self._changed:
            if self._changed.wait_for(matching, timeout):
                return matching()
            seen = [request.path for request in self._requests]
        raise WaitTimeout(f"no request for {path!r} within {timeout:g} s; requests seen: {seen}")

    def wait_for_requests(self, path, count, timeout):
        """The first count requests for exactly path (path + query), once that many came."""

        def matching():
            return [request for request in self._requests if request.path == path][:count]

        with self._changed:
            if self._changed.wait_for(lambda: len(matching()) == count, timeout):
                return matching()
            seen = [request.path for request in self._requests]
        raise WaitTimeout(f"fewer than {count} requests for {path!r} within {timeout:g} s; "
                          f"requests seen: {seen}")

    def _record(self, request):
        with self._changed:
            self._requests.append(request)
            self._changed.notify_all()

    @staticmethod
    def _accept_websocket(handler):
        handler.send_response(101, "Switching Protocols")
        handler.send_header("Upgrade", "websocket")
        handler.send_header("Connection", "Upgrade")
        handler.send_header("Sec-WebSocket-Accept",
                            accept_key(handler.headers.get("Sec-WebSocket-Key", "")))
        handler.end_headers()
        handler.close_connection = True

    def _push_updates(self, handler, interval):
        self._accept_websocket(handler)
        change = 0
        try:
            while not self._stopping.is_set():
                state = f"{20 + change % 7}.{change % 10}"
                handler.wfile.write(text_frame(json.dumps({"card": change, "state": state})))
                handler.wfile.flush()
                with self._changed:
                    self.updates_sent += 1
                change += 1
                self._stopping.wait(interval)
        except OSError:
            pass  # the page went away

    def _reply_for(self, path):
        route = urlsplit(path).path
        for prefix, (folder, content_type) in self._folders.items():
            if route.startswith(prefix):
                file_path = os.path.realpath(os.path.join(folder, route[len(prefix):]))
                if file_path.startswith(folder + os.sep) and os.path.isfile(file_path):
                    with open(file_path, "rb") as source:
                        return Reply(200, content_type, source.read())
        if route == DASHBOARD_PATH and route not in self._replies:
            return Reply(200, "text/html; charset=utf-8", self.dashboard_html)
        return self._replies.get(route, Reply(404, "text/plain", "not found"))

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _answer(self, send_body):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                server._record(RecordedRequest(self.command, self.path, dict(self.headers), body,
                                               time.monotonic()))
                held = server._held.get(urlsplit(self.path).path)
                if held:
                    held.wait()
                interval = server._update_routes.get(urlsplit(self.path).path)
                upgrade = self.headers.get("Upgrade", "").lower() == "websocket"
                if interval is not None and upgrade:
                    server._push_updates(self, interval)
                    return
                session = server._websocket_routes.get(urlsplit(self.path).path)
                if session is not None and upgrade:
                    server._accept_websocket(self)
                    session(self)
                    return
                reply = server._reply_for(self.path)
                content = reply.body.encode() if isinstance(reply.body, str) else reply.body
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Cache-Control", "no-store")
                if reply.status != 204:
                    self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                if send_body and reply.status != 204:
                    self.wfile.write(content)

            def do_GET(self):
                self._answer(send_body=True)

            def do_POST(self):
                self._answer(send_body=True)

            def do_HEAD(self):
                self._answer(send_body=False)

            def log_message(self, *args):
                pass

        return Handler
