"""A loopback web server for a folder, so a browser can load the app's pages over http."""

import functools
from http.server import SimpleHTTPRequestHandler

from harness.loopback_http import LoopbackHttpServer


class _QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class StaticSite(LoopbackHttpServer):
    """Serves folder at http://127.0.0.1:<ephemeral port>/ while entered."""

    def __init__(self, folder):
        super().__init__(functools.partial(_QuietHandler, directory=folder))

    def page_url(self, path):
        return f"{self.url}/{path.lstrip('/')}"
