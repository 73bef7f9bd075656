"""An HTTP server on an ephemeral 127.0.0.1 port, serving on a thread of its own while entered."""

import threading
from http.server import ThreadingHTTPServer


class LoopbackHttpServer:
    def __init__(self, handler_class, port=0):
        """port 0 takes a free one; a given port may be one that an earlier server just left."""
        self._httpd = ThreadingHTTPServer(("127.0.0.1", port), handler_class)
        self._httpd.daemon_threads = True
        self._thread = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc_info):
        self.stop()
        return False

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def stop(self):
        if self._thread:
            self._httpd.shutdown()
            self._thread.join()
            self._thread = None
        self._httpd.server_close()

    @property
    def port(self):
        return self._httpd.server_address[1]

    @property
    def url(self):
        """The server's origin, as the app stores it: "http://127.0.0.1:40123"."""
        return f"http://127.0.0.1:{self.port}"
