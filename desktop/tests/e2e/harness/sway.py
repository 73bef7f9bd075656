"""A Wayland desktop for one test: headless sway with XWayland and swaybar as the tray host.

Sway runs as an unprivileged user (nobody when the tests run as root, as sway refuses root in
some setups), with a session bus every user of the session may join; the app runs as the test's
own user on sway's XWayland, as an X11 program does in a sway session.
"""

import glob
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

from . import processes
from .artifacts import fresh_artifacts_dir
from .limits import START_TIMEOUT_SECONDS
from .session import Session
from .settings import SettingsFile
from .waiting import wait_until
from .x11 import X11

UNPRIVILEGED_USER = "nobody"
NATIVE_CLIENT_SCRIPT = os.path.join(os.path.dirname(__file__), "wayland_window.py")
KEYBOARD_SCRIPT = os.path.join(os.path.dirname(__file__), "virtual_keyboard.py")
NATIVE_CLIENT_TITLE = "Native client"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
BAR_POSITIONS = ("bottom", "top")

SWAY_CONFIG = """\
output HEADLESS-1 resolution {width}x{height} position 0 0
exec printenv DISPLAY > {display_file}
bar {{
  position {bar}
  tray_output *
}}
"""

# The bus lets every user of the session connect: sway and swaybar run as another user than
# the app and the test.
BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="*"/>
  </policy>
</busconfig>
"""


def _unprivileged_ids():
    """(uid, gid) to drop to when the tests run as root, else None (sway runs as this user)."""
    if os.getuid() != 0:
        return None
    entry = pwd.getpwnam(UNPRIVILEGED_USER)
    return entry.pw_uid, entry.pw_gid


class SwaySession(Session):
    """Use as a context manager, e.g. `session = self.enterContext(SwaySession(self.id()))`.

    bar puts swaybar at the "bottom" or "top" of the screen. The app gets DISPLAY (sway's
    XWayland), WAYLAND_DISPLAY and SWAYSOCK as a program started in a sway session does. Raises
    unittest.SkipTest when sway cannot run on this machine.
    """

    def __init__(self, name="sway-session", bar="bottom", env=None):
        if bar not in BAR_POSITIONS:
            raise ValueError(f"bar must be one of {BAR_POSITIONS}, not {bar!r}")
        super().__init__(name, tray=None, env=env)
        self.bar = bar
        self.ids = _unprivileged_ids()
        self.sway_socket = None

    def _start(self):
        for program in ("sway", "swaybar", "swaymsg", "Xwayland"):
            if not shutil.which(program):
                raise unittest.SkipTest(f"sway cannot run here: {program} is not installed")
        self.root = self._private_root()
        self._stack.callback(self._end_session_processes, keep=())
        self.artifacts_dir = fresh_artifacts_dir(self.name)
        self.home = self._make_dir("home")
        self.data_home = self._make_dir("data")
        self.config_home = self._make_dir("config")
        self.cache_home = self._make_dir("cache")
        self.runtime_dir = self._make_dir("runtime")
        os.chmod(self.runtime_dir, 0o700)
        self.settings = SettingsFile(self.data_home)
        self.env = self._base_env()
        self.env.pop("DISPLAY", None)

        self.sway_home = self._make_dir("sway-home", owned=True)
        self.sway_runtime_dir = self._make_dir("sway-runtime", owned=True)
        os.chmod(self.sway_runtime_dir, 0o700)
        bus_address = self._start_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        self._start_sway(bus_address)
        self.env.update(
            DISPLAY=self.display,
            WAYLAND_DISPLAY=os.path.join(self.sway_runtime_dir, self.wayland_display),
            SWAYSOCK=self.sway_socket,
            XDG_CURRENT_DESKTOP="sway",
            XDG_SESSION_TYPE="wayland",
        )
        self._admit_test_user()
        self.x11 = X11(self.env)
        self._attach_keyboard()
        self._stack.callback(self._end_session_processes, keep=self._infrastructure)

    def _private_root(self):
        root = tempfile.mkdtemp(prefix="kestrane-e2e-sway-")
        self._stack.callback(shutil.rmtree, root, ignore_errors=True)
        # The unprivileged user reaches its own folders inside.
        os.chmod(root, 0o755)
        return root

    def _make_dir(self, name, owned=False):
        path = super()._make_dir(name)
        if owned and self.ids:
            os.chown(path, *self.ids)
        return path

    def as_user(self, argv):
        """argv run as sway's user."""
        if not self.ids:
            return list(argv)
        uid, gid = self.ids
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--", *argv]

    def user_env(self, **extra):
        """The environment of sway's user's programs."""
        passed = ("PATH", "LANG", "LANGUAGE", "TZ")
        env = {name: self.env[name] for name in passed if name in self.env}
        env.update(
            HOME=self.sway_home,
            XDG_RUNTIME_DIR=self.sway_runtime_dir,
            XDG_CONFIG_HOME=os.path.join(self.sway_home, ".config"),
            DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"],
            NO_AT_BRIDGE="1",
        )
        env["KESTRANE_E2E_SESSION"] = self.root
        if self.sway_socket:
            env.update(SWAYSOCK=self.sway_socket, WAYLAND_DISPLAY=self.wayland_display,
                       DISPLAY=self.display)
        env.update(extra)
        return env

    def _start_bus(self):
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(BUS_CONFIG)
        bus_log = self.artifact_path("dbus.log")
        bus = self._keep(
            processes.spawn(
                ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                 f"--address=unix:path={self.root}/bus", "--print-address"],
                self.env, bus_log, stdout=subprocess.PIPE,
            )
        )
        self._stack.callback(bus.stdout.close)
        address = self._read_line(bus.stdout.fileno())
        if not address:
            raise RuntimeError(f"dbus-daemon printed no address; see {bus_log}")
        return address

    def _start_sway(self, bus_address):
        display_file = os.path.join(self.sway_home, "display")
        config = os.path.join(self.sway_home, "config")
        with open(config, "w", encoding="utf-8") as out:
            out.write(SWAY_CONFIG.format(width=self.screen_width, height=self.screen_height,
                                         display_file=display_file, bar=self.bar))
        env = self.user_env(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                            WLR_RENDERER="pixman")
        log = self.artifact_path("sway.log")
        sway = self._keep(processes.spawn(self.as_user(["sway", "-c", config]), env, log,
                                          cwd=self.sway_home))

        def started():
            if sway.poll() is not None:
                with open(log, encoding="utf-8", errors="replace") as text:
                    last = (text.read().strip().splitlines() or ["no output"])[-1]
                raise unittest.SkipTest(f"sway cannot run here: it exited ({last})")
            sockets = glob.glob(os.path.join(self.sway_runtime_dir, "sway-ipc.*.sock"))
            displays = glob.glob(os.path.join(self.sway_runtime_dir, "wayland-*[0-9]"))
            if not (sockets and displays and os.path.exists(display_file)):
                return None
            with open(display_file, encoding="utf-8") as text:
                display = text.read().strip()
            return display and (sockets[0], os.path.basename(displays[0]), display)

        self.sway_socket, self.wayland_display, self.display = wait_until(
            started, START_TIMEOUT_SECONDS, 0.05, f"sway did not get ready; see {log}")
        wait_until(lambda: self._bus_has(WATCHER_NAME), START_TIMEOUT_SECONDS, 0.05,
                   "swaybar did not take the StatusNotifierWatcher name")

    def _admit_test_user(self):
        """XWayland admits only sway's user: the app and the test are let in as well."""
        def answers():
            result = subprocess.run(self.as_user(["xdpyinfo"]), env=self.user_env(),
                                    capture_output=True, timeout=START_TIMEOUT_SECONDS)
            return result.returncode == 0

        wait_until(answers, START_TIMEOUT_SECONDS, 0.05,
                   f"XWayland on {self.display} does not answer xdpyinfo")
        if self.ids:
            test_user = pwd.getpwuid(os.getuid()).pw_name
            subprocess.run(self.as_user(["xhost", f"+si:localuser:{test_user}"]),
                           env=self.user_env(), check=True, capture_output=True,
                           timeout=START_TIMEOUT_SECONDS)

    def _attach_keyboard(self):
        """A seat keyboard for the whole session, as a user's is (harness/virtual_keyboard.py),
        which types what the test asks."""
        with open(self.artifact_path("keyboard.log"), "ab") as log:
            self._keyboard = subprocess.Popen(
                self.as_user([sys.executable, KEYBOARD_SCRIPT]), env=self.user_env(),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, cwd=self.sway_home)
        self._infrastructure.append(self._keyboard.pid)
        self._stack.callback(processes.stop, self._keyboard)
        self._stack.callback(self._keyboard.stdout.close)
        self._stack.callback(self._keyboard.stdin.close)
        if self._read_line(self._keyboard.stdout.fileno()) != "ready":
            raise RuntimeError(f"the virtual keyboard did not start; see "
                               f"{self.artifact_path('keyboard.log')}")

    def _keyboard_command(self, line):
        self._keyboard.stdin.write(f"{line}\n".encode())
        self._keyboard.stdin.flush()
        if self._read_line(self._keyboard.stdout.fileno()) != "done":
            raise RuntimeError(f"the virtual keyboard failed at {line!r}; see "
                               f"{self.artifact_path('keyboard.log')}")

    def _bus_has(self, name):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=START_TIMEOUT_SECONDS)
        return result.returncode == 0 and "boolean true" in result.stdout

    # What tests use -------------------------------------------------------------------------

    @property
    def expected_workarea(self):
        """The focused workspace's area: the output less swaybar."""
        rect = next(w for w in self.swaymsg("get_workspaces") if w["focused"])["rect"]
        return (rect["x"], rect["y"], rect["width"], rect["height"])

    def bar_strip(self):
        """(x, y, width, height) of swaybar's strip along its edge of the output."""
        x, y, width, height = self.expected_workarea
        if self.bar == "bottom":
            return (x, y + height, width, self.screen_height - (y + height))
        return (x, 0, width, y)

    def tray_point(self):
        """Where a click on the tray's icon at the bar's right end lands, in layout pixels."""
        x, y, width, height = self.bar_strip()
        return (x + width - height // 2, y + height // 2)

    def swaymsg(self, kind, *command):
        """The answer of `swaymsg -t kind [command]`, parsed."""
        output = subprocess.run(
            ["swaymsg", "-s", self.sway_socket, "-r", "-t", kind, *command],
            env=self.env, capture_output=True, text=True, check=True,
            timeout=START_TIMEOUT_SECONDS,
        ).stdout
        return json.loads(output)

    def windows(self):
        """Every window in sway's tree, tiled and floating: its node, in tree order."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and not node.get("nodes"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("get_tree"))
        return found

    def window_named(self, title):
        return next((node for node in self.windows() if node.get("name") == title), None)

    def focus(self, title):
        self.swaymsg("command", f'[title="^{title}$"] focus')

    def start_native_client(self):
        """A GTK window of sway's user on the Wayland display, focused once sway maps it."""
        process = self._keep(
            processes.spawn(self.as_user([sys.executable, NATIVE_CLIENT_SCRIPT,
                                          NATIVE_CLIENT_TITLE]),
                            self.user_env(GDK_BACKEND="wayland"),
                            self.artifact_path("native-client.log"), cwd=self.sway_home)
        )
        wait_until(lambda: (self.window_named(NATIVE_CLIENT_TITLE) or {}).get("focused"),
                   START_TIMEOUT_SECONDS, message="the native client did not get the focus")
        return process

    def type_text(self, text):
        """Types text on the seat's keyboard, to whatever sway gives the keys."""
        self._keyboard_command(f"type {text}")

    def press_key(self, name):
        """Presses and releases one key ("Return", "Escape", "Tab", "BackSpace")."""
        self._keyboard_command(f"key {name}")
