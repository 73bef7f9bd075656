"""A loopback web server for a folder, so a browser can load the app's pages over http."""

import functools
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class _QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class StaticSite:
    """Serves folder at http://127.0.0.1:<ephemeral port>/ while entered."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self._httpd = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc_info):
        self._httpd.shutdown()
        self._thread.join()
        self._httpd.server_close()
        return False

    def url(self, path):
        return f"http://127.0.0.1:{self._httpd.server_address[1]}/{path.lstrip('/')}"
