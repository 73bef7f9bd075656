"""Signed test releases and the update endpoint that publishes them, all on this machine.

A test CA made with openssl signs the endpoint's certificates; a throw-away minisign key signs
the packages that scripts/release builds; the endpoint is HTTPS on 127.0.0.1, reached under the
name "localhost" that the test releases have built in.
"""

import base64
import contextlib
import fcntl
import json
import os
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler
from pathlib import Path

from .loopback_http import LoopbackHttpServer

ROOT = Path(__file__).resolve().parents[4]
RELEASE_SCRIPT = ROOT / "scripts" / "release"
BUILD_DIR_ENV = "KESTRANE_BUILD_DIR"
PACKAGE = "kestrane-desktop"
INSTALLED_PROGRAM = "/usr/bin/kestrane-desktop"
PACKAGE_LOCK = "/tmp/kestrane-package-test.lock"
MANIFEST_PATH = "/desktop/latest.json"
APT_TIMEOUT_SECONDS = 300


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


class TestCA:
    """A CA and two server certificates it signed: one for localhost, one for another name."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.cert = self.folder / "ca.pem"
        key = self.folder / "ca.key"
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-nodes", "-keyout", str(key), "-out", str(self.cert), "-days", "2",
            "-subj", "/CN=Kestrane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.localhost = self._server_cert("localhost", "DNS:localhost,IP:127.0.0.1")
        self.elsewhere = self._server_cert("elsewhere", "DNS:elsewhere.invalid")

    def _server_cert(self, name, names):
        key, csr = self.folder / f"{name}.key", self.folder / f"{name}.csr"
        cert, extensions = self.folder / f"{name}.pem", self.folder / f"{name}.ext"
        extensions.write_text(f"subjectAltName={names}\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", str(key), "-out", str(csr), "-subj", f"/CN={name}")
        run("openssl", "x509", "-req", "-in", str(csr), "-CA", str(self.cert),
            "-CAkey", str(self.folder / "ca.key"), "-CAcreateserial", "-days", "2",
            "-extfile", str(extensions), "-out", str(cert))
        return cert, key


class SigningKey:
    """A minisign key pair without a password; pubkey is the build setting's base64 form."""

    def __init__(self, folder, name="release"):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.secret = folder / f"{name}.key"
        self.public = folder / f"{name}.pub"
        run("minisign", "-G", "-W", "-f", "-p", str(self.public), "-s", str(self.secret))
        self.pubkey = base64.b64encode(self.public.read_bytes()).decode()

    def signature_of(self, package, version):
        """The manifest's signature value for the file, as scripts/release makes it; with version
        None, under minisign's default trusted comment, which names no version."""
        signature = Path(str(package) + f".{self.secret.stem}.minisig")
        comment = [] if version is None else ["-t", f"version:{version}\tfile:{Path(package).name}"]
        run("minisign", "-S", "-s", str(self.secret), "-m", str(package), "-x", str(signature),
            *comment)
        return base64.b64encode(signature.read_bytes()).decode()


def build_dir():
    folder = os.environ.get(BUILD_DIR_ENV)
    if not folder:
        raise RuntimeError(f"set {BUILD_DIR_ENV} to the build tree")
    return Path(folder)


def make_release(version, key, ca, port, out, stall_seconds):
    """scripts/release's package and manifest of a test release; (package, manifest dict)."""
    origin = f"https://localhost:{port}"
    run(sys.executable, str(RELEASE_SCRIPT), "--build-dir", str(build_dir()),
        "--endpoint", origin + MANIFEST_PATH, "--pubkey", key.pubkey,
        "--extra-ca", str(ca.cert), "--stall-seconds", str(stall_seconds),
        "--test-pages", "--no-windows", "--out", str(out), version, str(key.secret), origin + "/")
    out = Path(out)
    (package,) = out.glob(f"{PACKAGE}_*.deb")
    return package, json.loads((out / "latest.json").read_text())


FLOOD_PIECE_BYTES = 64 * 1024
# Far more than any limit of the app plus what socket buffers hold, far less than memory.
FLOOD_MOST_BYTES = 256 * 1024 * 1024


class UpdateEndpoint(LoopbackHttpServer):
    """HTTPS on loopback serving files by path; records every request.

    stall_paths: paths whose answer sends its headers and then nothing until the endpoint stops.
    flood_paths: path -> None for an endless chunked body, or an announced Content-Length; the
    answer sends body bytes as fast as the client takes them, up to FLOOD_MOST_BYTES, and
    flood_sent[path] is how many it sent before the client went away.
    use_certificate switches the certificate new connections get.
    """

    def __init__(self, certificate):
        self.files = {}
        self.stall_paths = set()
        self.flood_paths = {}
        self.flood_sent = {}
        self.requests = []
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        super().__init__(self._handler_class())
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.use_certificate(certificate)
        self.wrap_sockets(lambda listening: self._context.wrap_socket(listening, server_side=True))

    def use_certificate(self, certificate):
        cert, key = certificate
        self._context.load_cert_chain(str(cert), str(key))

    def stop(self):
        self._stopping.set()
        super().stop()

    def paths(self):
        with self._changed:
            return [path for path, _ in self.requests]

    def wait_for_request(self, path, timeout):
        """The headers of the first request for the path."""

        def asked():
            return next((headers for p, headers in self.requests if p == path), None)

        with self._changed:
            if not self._changed.wait_for(asked, timeout):
                raise AssertionError(f"no request for {path} within {timeout} s: {self.requests}")
            return asked()

    def _handler_class(self):
        endpoint = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with endpoint._changed:
                    endpoint.requests.append((self.path, dict(self.headers)))
                    endpoint._changed.notify_all()
                if self.path in endpoint.flood_paths:
                    self._flood(endpoint.flood_paths[self.path])
                    return
                body = endpoint.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.path in endpoint.stall_paths:
                    endpoint._stopping.wait()
                    return
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def _flood(self, length):
                chunked = length is None
                self.send_response(200)
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Content-Length", str(length))
                self.end_headers()
                piece = b"x" * FLOOD_PIECE_BYTES
                framed = b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece
                sent = 0
                try:
                    while sent < FLOOD_MOST_BYTES:
                        self.wfile.write(framed)
                        sent += len(piece)
                    if chunked:
                        self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    pass
                finally:
                    self.close_connection = True
                    with endpoint._changed:
                        endpoint.flood_sent[self.path] = sent
                        endpoint._changed.notify_all()

            def log_message(self, *args):
                pass

        return Handler

    def wait_for_flood_end(self, path, timeout):
        """How many body bytes the flood of the path sent before it ended."""
        with self._changed:
            if not self._changed.wait_for(lambda: path in self.flood_sent, timeout):
                raise AssertionError(f"the flood of {path} did not end within {timeout} s")
            return self.flood_sent[path]


def installed_version():
    """The installed package's version, or None."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE],
                            capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.startswith("install ok installed"):
        return None
    return result.stdout.split()[-1]


def apt_get(*args):
    run("apt-get", "-o", f"DPkg::Lock::Timeout={APT_TIMEOUT_SECONDS}", "-y", *args,
        env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})


@contextlib.contextmanager
def system_package_lock():
    """Held while the package is installed system-wide: such tests never overlap."""
    with open(PACKAGE_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def install(package):
    apt_get("install", str(Path(package).resolve()))


def remove_package():
    if installed_version() is not None:
        apt_get("remove", "--purge", PACKAGE)


def flipped_byte(data, offset=None):
    """The bytes with one bit changed in the middle (or at offset)."""
    changed = bytearray(data)
    at = len(changed) // 2 if offset is None else offset
    changed[at] ^= 0x01
    return bytes(changed)
