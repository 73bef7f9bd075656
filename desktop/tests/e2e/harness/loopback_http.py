"""An HTTP server on an ephemeral loopback port, serving on threads of its own while entered.

It listens on 127.0.0.1 and, where the host has IPv6, on ::1 at the same port: a client that is
given "localhost" may try either address first, and an ::1 port held by some other test's server
would otherwise answer in its place (with that server's certificate, or its pages)."""

import errno
import socket
import threading
from http.server import ThreadingHTTPServer

# How many ephemeral ports to try for one that is free on both addresses.
PORT_ATTEMPTS = 64
NO_IPV6 = {errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT, errno.EPROTONOSUPPORT}


class _Ipv6HttpServer(ThreadingHTTPServer):
    address_family = socket.AF_INET6


def _bound_servers(handler_class, port):
    """The 127.0.0.1 server first, then its ::1 twin when there is one."""
    for _ in range(PORT_ATTEMPTS):
        ipv4 = ThreadingHTTPServer(("127.0.0.1", port), handler_class)
        try:
            return [ipv4, _Ipv6HttpServer(("::1", ipv4.server_address[1]), handler_class)]
        except OSError as error:
            if error.errno in NO_IPV6 or port != 0:
                return [ipv4]
            ipv4.server_close()
    raise OSError(errno.EADDRINUSE, f"no port free on both 127.0.0.1 and ::1 in {PORT_ATTEMPTS} tries")


class LoopbackHttpServer:
    def __init__(self, handler_class, port=0):
        """port 0 takes a free one; a given port may be one that an earlier server just left."""
        self._servers = _bound_servers(handler_class, port)
        for server in self._servers:
            server.daemon_threads = True
        self._threads = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc_info):
        self.stop()
        return False

    def wrap_sockets(self, wrap):
        """Replaces each listening socket by wrap(socket), e.g. a TLS context's wrap_socket."""
        for server in self._servers:
            server.socket = wrap(server.socket)

    def start(self):
        self._threads = [threading.Thread(target=server.serve_forever, daemon=True)
                         for server in self._servers]
        for thread in self._threads:
            thread.start()

    def stop(self):
        if self._threads:
            for server in self._servers:
                server.shutdown()
            for thread in self._threads:
                thread.join()
            self._threads = []
        for server in self._servers:
            server.server_close()

    @property
    def port(self):
        return self._servers[0].server_address[1]

    @property
    def url(self):
        """The server's origin, as the app stores it: "http://127.0.0.1:40123"."""
        return f"http://127.0.0.1:{self.port}"
