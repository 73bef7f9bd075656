"""Window captures and timed shows and hides: through xprobe.c when it builds, else X clients.

A show is timed to the first frame that shows the page's content (`has_content(image)`), not to
the window's MapNotify: a mapped window may still show nothing, a grey background or only the
page's colours.
"""

import contextlib
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from collections import namedtuple

from harness.images import Image

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xprobe.c")
NEEDED_HEADERS = (
    "/usr/include/X11/Xlib.h",
    "/usr/include/X11/extensions/XTest.h",
    "/usr/include/X11/extensions/Xdamage.h",
)
COMPILER = "cc"
# frame: the first frame with content, else the last one read.
# settled_s: the last change the show brought (the page, live, painted over a kept picture).
ShowTiming = namedtuple("ShowTiming", "window mapped_s shown_s frames frame settled_s")
# Stands for "the window the action creates" where a show names its window.
NEW_WINDOW = 0


def click_at(point, hold_ms=None):
    """An action: a left click at point (root coordinates), timed from the release; the button
    is held hold_ms between press and release (40 by default)."""
    hold = f",{round(hold_ms)}" if hold_ms is not None else ""
    return f"click:{point[0]},{point[1]}{hold}"


def key_chord(*keysyms):
    """An action: keysyms pressed in order ("Control_L", "Alt_L", "h"), timed from the last."""
    return "keys:" + "+".join(keysyms)


@contextlib.contextmanager
def built_helper(wanted=True):
    """Yields (path of the built helper, None), or (None, why there is none)."""
    if not wanted:
        yield None, "not wanted (--no-xprobe)"
        return
    missing = [header for header in NEEDED_HEADERS if not os.path.exists(header)]
    if missing:
        yield None, f"missing {', '.join(missing)} (libx11-dev, libxtst-dev, libxdamage-dev)"
        return
    if not shutil.which(COMPILER):
        yield None, f"no C compiler ({COMPILER})"
        return
    folder = tempfile.mkdtemp(prefix="kestrane-bench-xprobe-")
    try:
        executable = os.path.join(folder, "xprobe")
        result = subprocess.run(
            [COMPILER, "-O2", "-std=c11", "-o", executable, SOURCE, "-lX11", "-lXtst", "-lXdamage"],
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

    description = ("XTest input, MapNotify/UnmapNotify and XDamage on the window, "
                   "each damaged frame read back, 1 µs clock")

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
        return self._line()

    def _line(self):
        answer = self._process.stdout.readline()
        if not answer:
            raise RuntimeError(f"xprobe ended (status {self._process.poll()})")
        return answer.strip()

    def _image(self, first_line):
        if first_line != b"P6":
            return None
        width, height = (int(part) for part in self._line().split())
        self._line()
        return Image(width, height, self._process.stdout.read(width * height * 3))

    def grab(self, window):
        """What the window shows now, or None when it cannot be read (unmapped, gone)."""
        return self._image(self._ask(f"grab {window}"))

    def show(self, window, action, has_content, timeout, new_window=None, on_frame=None):
        """Carries out action; a ShowTiming (shown_s None without content), or None unmapped.

        window NEW_WINDOW waits for the window that the action creates."""
        answer = self._ask(f"show {window} {action} {round(timeout * 1000)}")
        if not answer.startswith(b"map "):
            return None
        _, mapped_us, window = answer.split()
        mapped, window = int(mapped_us) / 1e6, int(window)
        shown, frames, last, settled = None, 0, None, None
        while (line := self._line()) != b"end":
            at = int(line.split()[1]) / 1e6
            settled = at
            image = self._image(self._line())
            frames += 1
            if on_frame and image is not None:
                on_frame(at, image)
            if image is not None and shown is None:
                last = image
                if os.environ.get("KESTRANE_BENCH_FRAMES"):
                    image.save_png(os.path.join(os.environ["KESTRANE_BENCH_FRAMES"],
                                                f"frame-{frames:02d}-{at * 1000:.1f}ms.png"))
                if has_content(image):
                    shown = at
        return ShowTiming(window, mapped, shown, frames, last, settled)

    def hide(self, window, action, timeout):
        """Carries out action; seconds until the window unmapped, or None."""
        answer = self._ask(f"hide {window} {action} {round(timeout * 1000)}")
        return int(answer.split()[1]) / 1e6 if answer.startswith(b"unmap ") else None


class PolledX:
    """The same requests through xdotool, xwininfo and import when the helper is unavailable."""

    def __init__(self, x11):
        self._x11 = x11
        self._poll_durations = []

    @property
    def description(self):
        step = statistics.median(self._poll_durations) * 1000 if self._poll_durations else 0
        return (f"xdotool input timed from its exit, xwininfo and import polled every "
                f"{step:.1f} ms; coarser than xprobe")

    def close(self):
        pass

    def grab(self, window):
        try:
            return self._x11.screenshot(window=window)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired, ValueError):
            return None

    def _act(self, action):
        kind, _, what = action.partition(":")
        if kind == "click":
            self._x11.run("xdotool", "mousemove", *what.split(","), "click", "1")
        else:
            self._x11.run("xdotool", "key", what)
        return time.monotonic()

    def _polled(self, check, started, timeout):
        while time.monotonic() - started < timeout:
            before = time.monotonic()
            result = check()
            self._poll_durations.append(time.monotonic() - before)
            if result:
                return time.monotonic() - started, result
        return None, None

    def show(self, window, action, has_content, timeout, new_window=None, on_frame=None):
        """Like XProbe.show; for NEW_WINDOW, new_window() finds the window once it exists."""
        started = self._act(action)
        if window == NEW_WINDOW:
            _, window = self._polled(new_window, started, timeout)
            if window is None:
                return None
        mapped, _ = self._polled(
            lambda: "IsViewable" in self._x11.run("xwininfo", "-id", str(window), check=False),
            started, timeout)
        if mapped is None:
            return None
        frames = []

        def content():
            image = self.grab(window)
            if image is not None:
                frames.append(image)
                if on_frame:
                    on_frame(time.monotonic() - started, image)
            return image is not None and has_content(image)

        shown, _ = self._polled(content, started, timeout)
        # Polled frames tell nothing of later changes.
        return ShowTiming(window, mapped, shown, len(frames), frames[-1] if frames else None, shown)

    def hide(self, window, action, timeout):
        started = self._act(action)
        hidden, _ = self._polled(
            lambda: "IsViewable" not in self._x11.run("xwininfo", "-id", str(window),
                                                      check=False),
            started, timeout)
        return hidden


@contextlib.contextmanager
def session_probe(session, helper):
    """An XProbe on the session's display when helper is built, else a PolledX."""
    probe = XProbe(helper, session.env) if helper else PolledX(session.x11)
    try:
        yield probe
    finally:
        probe.close()
