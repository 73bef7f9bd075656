"""Window captures and timed clicks: through xprobe.c when it builds, else X clients polled."""

import contextlib
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from harness.images import Image

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xprobe.c")
NEEDED_HEADERS = ("/usr/include/X11/Xlib.h", "/usr/include/X11/extensions/XTest.h")
COMPILER = "cc"
MAP, UNMAP = "map", "unmap"


@contextlib.contextmanager
def built_helper(wanted=True):
    """Yields (path of the built helper, None), or (None, why there is none)."""
    if not wanted:
        yield None, "not wanted (--no-xprobe)"
        return
    missing = [header for header in NEEDED_HEADERS if not os.path.exists(header)]
    if missing:
        yield None, f"missing {', '.join(missing)} (libx11-dev, libxtst-dev)"
        return
    if not shutil.which(COMPILER):
        yield None, f"no C compiler ({COMPILER})"
        return
    folder = tempfile.mkdtemp(prefix="kestrane-bench-xprobe-")
    try:
        executable = os.path.join(folder, "xprobe")
        result = subprocess.run(
            [COMPILER, "-O2", "-std=c11", "-o", executable, SOURCE, "-lX11", "-lXtst"],
            capture_output=True,
            text=True,
        )
        if result.returncode != 0:
            yield None, f"{COMPILER} failed: {result.stderr.strip()}"
        else:
            yield executable, None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class XProbe:
    """One running helper on a session's display; answers one request at a time."""

    description = "XTest clicks, MapNotify/UnmapNotify on the window, 1 µs clock"

    def __init__(self, executable, env):
        self._process = subprocess.Popen(
            [executable], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE
        )

    def close(self):
        self._process.stdin.close()
        try:
            self._process.wait(3)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process.stdout.close()

    def _ask(self, command):
        self._process.stdin.write(command.encode() + b"\n")
        self._process.stdin.flush()
        answer = self._process.stdout.readline()
        if not answer:
            raise RuntimeError(f"xprobe ended (status {self._process.poll()})")
        return answer.strip()

    def grab(self, window):
        """What the window shows now, or None when it cannot be read (unmapped, gone)."""
        if self._ask(f"grab {window}") != b"P6":
            return None
        width, height = (int(part) for part in self._process.stdout.readline().split())
        self._process.stdout.readline()
        return Image(width, height, self._process.stdout.read(width * height * 3))

    def click(self, window, point, expect, timeout):
        """Clicks at point; seconds from the release until window maps or unmaps, or None."""
        x, y = point
        answer = self._ask(f"click {window} {x} {y} {expect} {round(timeout * 1000)}")
        return None if answer == b"timeout" else int(answer) / 1e6


class PolledX:
    """The same requests through xdotool, xwininfo and import when the helper is unavailable."""

    def __init__(self, x11):
        self._x11 = x11
        self._poll_durations = []

    @property
    def description(self):
        step = statistics.median(self._poll_durations) * 1000 if self._poll_durations else 0
        return (f"xdotool clicks timed from its exit, xwininfo polled every {step:.1f} ms; "
                "coarser than xprobe")

    def close(self):
        pass

    def grab(self, window):
        try:
            return self._x11.screenshot(window=window)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired, ValueError):
            return None

    def click(self, window, point, expect, timeout):
        x, y = point
        self._x11.run("xdotool", "mousemove", str(x), str(y), "click", "1")
        released = time.monotonic()
        while time.monotonic() - released < timeout:
            before = time.monotonic()
            output = self._x11.run("xwininfo", "-id", str(window), check=False)
            self._poll_durations.append(time.monotonic() - before)
            if ("IsViewable" in output) == (expect == MAP):
                return time.monotonic() - released
        return None


@contextlib.contextmanager
def session_probe(session, helper):
    """An XProbe on the session's display when helper is built, else a PolledX."""
    probe = XProbe(helper, session.env) if helper else PolledX(session.x11)
    try:
        yield probe
    finally:
        probe.close()
