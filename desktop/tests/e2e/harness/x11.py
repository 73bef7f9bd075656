"""Looking at an X display the way a user would: which windows show, where, and what they show."""

import re
import subprocess
from collections import namedtuple

from .images import parse_ppm

COMMAND_TIMEOUT_SECONDS = 15
PANEL_TITLE_PATTERN = "^Kestrane$"

Geometry = namedtuple("Geometry", "x y width height viewable")


class X11:
    """Queries one display through xdotool, xwininfo, xprop and imagemagick's import."""

    def __init__(self, env):
        self._env = dict(env)

    def run(self, *argv, check=True):
        """Runs an X client on this display and returns its standard output."""
        result = subprocess.run(
            argv,
            env=self._env,
            capture_output=True,
            text=True,
            timeout=COMMAND_TIMEOUT_SECONDS,
        )
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr}")
        return result.stdout

    def answers(self):
        """True once the X server accepts clients."""
        return (
            subprocess.run(
                ["xdpyinfo"], env=self._env, capture_output=True, timeout=COMMAND_TIMEOUT_SECONDS
            ).returncode
            == 0
        )

    def windows(self, name=PANEL_TITLE_PATTERN, visible_only=True, pid=None):
        """Ids of the windows whose title matches the regular expression name.

        visible_only keeps mapped (viewable) windows; pid keeps the windows whose _NET_WM_PID is
        that process.
        """
        visibility = ["--onlyvisible"] if visible_only else []
        argv = ["xdotool", "search", *visibility, "--name", name]
        # xdotool exits 1 when nothing matches, and may complain about windows that vanished
        # while it looked: the ids it printed are still the answer.
        found = [int(line) for line in self.run(*argv, check=False).split() if line.isdigit()]
        if pid is not None:
            found = [window for window in found if self.window_pid(window) == pid]
        return found

    def property(self, window, name):
        """The text after "=" in `xprop -id window name`, or None when the property is unset."""
        output = self.run("xprop", "-id", str(window), name, check=False)
        match = re.match(r"^\S+?(?:\([^)]*\))?\s*=\s?(.*)$", output.strip(), re.S)
        return match.group(1) if match else None

    def root_property(self, name):
        output = self.run("xprop", "-root", name, check=False)
        match = re.match(r"^\S+?(?:\([^)]*\))?\s*=\s?(.*)$", output.strip(), re.S)
        return match.group(1) if match else None

    def window_pid(self, window):
        value = self.property(window, "_NET_WM_PID")
        return int(value) if value and value.strip().isdigit() else None

    def geometry(self, window):
        """Absolute position and size of a window, and whether it is viewable (mapped)."""
        info = self.run("xwininfo", "-id", str(window))

        def field(label):
            return re.search(rf"^\s*{label}:\s*(.+)$", info, re.M).group(1).strip()

        return Geometry(
            x=int(field("Absolute upper-left X")),
            y=int(field("Absolute upper-left Y")),
            width=int(field("Width")),
            height=int(field("Height")),
            viewable=field("Map State") == "IsViewable",
        )

    def wm_state(self, window):
        """The atoms of _NET_WM_STATE, e.g. {"_NET_WM_STATE_ABOVE", ...}."""
        value = self.property(window, "_NET_WM_STATE") or ""
        return frozenset(atom.strip() for atom in value.split(",") if atom.strip())

    def opacity(self, window):
        """_NET_WM_WINDOW_OPACITY as a fraction of fully opaque, or None when unset (opaque)."""
        value = self.property(window, "_NET_WM_WINDOW_OPACITY")
        return int(value) / 0xFFFFFFFF if value and value.strip().isdigit() else None

    def active_window(self):
        """The window the window manager marks active (_NET_ACTIVE_WINDOW), or None."""
        output = self.run("xdotool", "getactivewindow", check=False).strip()
        return int(output) if output.isdigit() else None

    def focused_window(self):
        """The window holding the X input focus, or None."""
        output = self.run("xdotool", "getwindowfocus", check=False).strip()
        return int(output) if output.isdigit() else None

    def workarea(self):
        """(x, y, width, height) of the first desktop's work area, or None before a WM sets it."""
        value = self.root_property("_NET_WORKAREA")
        if not value:
            return None
        numbers = [int(part) for part in value.split(",")[:4]]
        return tuple(numbers) if len(numbers) == 4 else None

    def stacking(self):
        """The window manager's client windows from the bottom of the stack to its top."""
        # xprop writes window lists as "NAME(WINDOW): window id # 0x..., 0x...".
        output = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        return [int(window, 16) for window in re.findall(r"0x[0-9a-f]+", output)]

    def has_window_manager(self):
        """True once an EWMH window manager runs and has published the desktop's work area."""
        output = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id #" in output and self.workarea() is not None

    def screenshot(self, path=None, window="root"):
        """What the screen (or one window) shows now; also saved as a PNG at path when given."""
        result = subprocess.run(
            ["import", "-window", str(window), "-depth", "8", "ppm:-"],
            env=self._env,
            capture_output=True,
            timeout=COMMAND_TIMEOUT_SECONDS,
            check=True,
        )
        image = parse_ppm(result.stdout)
        if path:
            image.save_png(path)
        return image
