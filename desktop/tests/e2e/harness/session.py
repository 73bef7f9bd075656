"""A private desktop for one test: a fresh user, an X server, a session bus, a WM and a tray."""

import contextlib
import itertools
import os
import pwd
import select
import shutil
import subprocess
import tempfile
import time

from . import processes
from .app import App
from .artifacts import fresh_artifacts_dir
from .limits import START_TIMEOUT_SECONDS
from .locales import locale_path_for
from .settings import SettingsFile
from .waiting import wait_until
from .x11 import X11

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
TRAY_HEIGHT = 30
MARKER_ENV = "KESTRANE_E2E_SESSION"
FIRST_DISPLAY_NUMBER = 50
DISPLAY_ATTEMPTS = 20

# Variables a developer may need to reach the app (sanitizers, debug logging, library paths);
# everything else of the caller's environment stays out so no real desktop leaks in.
PASSED_THROUGH_ENV = (
    "PATH",
    "LD_LIBRARY_PATH",
    "TZ",
    "ASAN_OPTIONS",
    "UBSAN_OPTIONS",
    "LSAN_OPTIONS",
    "TSAN_OPTIONS",
    "G_DEBUG",
    "G_MESSAGES_DEBUG",
)

TINT2_RC = """\
panel_items = TS
panel_position = {position} center horizontal
panel_size = 100% {height}
wm_menu = 0
strut_policy = follow_size
systray_padding = 4 2 4
systray_icon_size = 22
"""


XFCE_PANEL_HEIGHT = 30
# xfce4-panel reads its layout from xfconf, which the session bus starts on demand: one bar along
# the bottom or top edge, an empty stretch, then the status tray (XEmbed icons and
# StatusNotifierItems alike).
XFCE_PANEL_CHANNEL = """\
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p={snap};x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{height}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""
# xfce4-panel's snap positions of a bar that spans the bottom or the top edge.
XFCE_SNAP = {"bottom": 8, "top": 6}
TRAYS = ("tint2", "xfce4-panel", None)


def _language_list(lang):
    """"fr_FR.UTF-8" -> "fr_FR:fr", the LANGUAGE a desktop session of that locale sets."""
    territory = lang.split(".")[0].split("@")[0]
    base = territory.split("_")[0]
    return territory if territory == base else f"{territory}:{base}"


def _free_display_numbers():
    number = FIRST_DISPLAY_NUMBER
    while True:
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(
            f"/tmp/.X{number}-lock"
        ):
            yield number
        number += 1


class Session:
    """Use as a context manager, e.g. `session = self.enterContext(Session(self.id()))`.

    panel_position puts the tray bar at the "bottom" or "top" of the screen. tray chooses the
    tray host: "tint2" (an XEmbed tray), "xfce4-panel" (XEmbed icons and StatusNotifierItems)
    or None (no tray at all). lang sets LANG (LANGUAGE follows unless given); env adds or
    overrides variables for every process. screen is the X screen's (width, height). Everything started is stopped in reverse order on
    exit, also when start-up fails.
    """

    def __init__(self, name="session", panel_position="bottom", lang="en_US.UTF-8",
                 language=None, env=None, tray="tint2", screen=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        if panel_position not in ("bottom", "top"):
            raise ValueError(f"panel_position must be 'bottom' or 'top', not {panel_position!r}")
        if tray not in TRAYS:
            raise ValueError(f"tray must be one of {TRAYS}, not {tray!r}")
        self.name = name
        self.screen_width, self.screen_height = screen
        self.panel_position = panel_position
        self.tray = tray
        self.lang = lang
        self.language = language or _language_list(lang)
        self._extra_env = dict(env or {})
        self._stack = contextlib.ExitStack()
        self._infrastructure = []
        self._app_count = 0
        self.env = None
        self.x11 = None

    # Start-up -------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc_info):
        self.close()
        return False

    def close(self):
        self._stack.close()

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="kestrane-e2e-")
        self._stack.callback(shutil.rmtree, self.root, ignore_errors=True)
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

        self.display = self._start_x_server()
        self.env["DISPLAY"] = self.display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus()
        self.x11 = X11(self.env)
        self._start_window_manager()
        if self.tray == "tint2":
            self._start_tint2()
        elif self.tray == "xfce4-panel":
            self._start_xfce_panel()
        self._stack.callback(self._end_session_processes, keep=self._infrastructure)

    def _make_dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        return path

    def _base_env(self):
        env = {name: os.environ[name] for name in PASSED_THROUGH_ENV if name in os.environ}
        user = pwd.getpwuid(os.getuid()).pw_name
        env.update(
            HOME=self.home,
            USER=user,
            LOGNAME=user,
            SHELL="/bin/sh",
            XDG_DATA_HOME=self.data_home,
            XDG_CONFIG_HOME=self.config_home,
            XDG_CACHE_HOME=self.cache_home,
            XDG_RUNTIME_DIR=self.runtime_dir,
            LANG=self.lang,
            LANGUAGE=self.language,
            GDK_BACKEND="x11",
            NO_AT_BRIDGE="1",
            LIBGL_ALWAYS_SOFTWARE="1",
        )
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        env[MARKER_ENV] = self.root
        env.update(self._extra_env)
        locale_path = locale_path_for([env.get("LANG"), env.get("LC_ALL")])
        if locale_path:
            env["LOCPATH"] = locale_path
        return env

    def _keep(self, process):
        """Registers an infrastructure process to be stopped when the session ends."""
        self._infrastructure.append(process.pid)
        self._stack.callback(processes.stop, process)
        return process

    def _start_x_server(self):
        for number in itertools.islice(_free_display_numbers(), DISPLAY_ATTEMPTS):
            display = f":{number}"
            ready_read, ready_write = os.pipe()
            # Xvfb fails if the pipe closes before it is done writing, so it stays open while
            # the server runs.
            self._stack.callback(os.close, ready_read)
            try:
                server = processes.spawn(
                    ["Xvfb", display, "-screen", "0", f"{self.screen_width}x{self.screen_height}x24",
                     "-nolisten", "tcp", "-noreset", "-displayfd", str(ready_write)],
                    self.env,
                    self.artifact_path("xvfb.log"),
                    pass_fds=(ready_write,),
                )
            finally:
                os.close(ready_write)
            self._stack.callback(processes.stop, server)
            # Xvfb writes the display number once it accepts clients, and nothing when it exits
            # because another server took the number after the check above.
            if self._read_line(ready_read) == str(number) and server.poll() is None:
                wait_until(X11({**self.env, "DISPLAY": display}).answers, START_TIMEOUT_SECONDS,
                           0.05, f"Xvfb on {display} does not answer xdpyinfo")
                self._infrastructure.append(server.pid)
                return display
            try:
                server.wait(START_TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                raise RuntimeError(f"Xvfb on {display} did not get ready; see xvfb.log") from None
        raise RuntimeError(f"no free X display found; see {self.artifact_path('xvfb.log')}")

    @staticmethod
    def _read_line(fd):
        """One line from fd within the start timeout, without the newline; "" on EOF or timeout."""
        line = b""
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while not line.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(fd, 64) if ready else b""
            if not chunk:
                return ""
            line += chunk
        return line.decode().strip()

    def _start_session_bus(self):
        bus_log = self.artifact_path("dbus.log")
        bus = self._keep(
            processes.spawn(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address=unix:path={self.runtime_dir}/bus", "--print-address"],
                self.env,
                bus_log,
                stdout=subprocess.PIPE,
            )
        )
        self._stack.callback(bus.stdout.close)
        address = self._read_line(bus.stdout.fileno())
        if not address:
            raise RuntimeError(f"dbus-daemon printed no address; see {bus_log}")
        return address

    def _start_window_manager(self):
        self._keep(
            processes.spawn(["openbox", "--sm-disable"], self.env,
                            self.artifact_path("openbox.log"), cwd=self.home)
        )
        wait_until(self.x11.has_window_manager, START_TIMEOUT_SECONDS, 0.05,
                   "openbox did not take over the display")

    def _start_tint2(self):
        rc_path = os.path.join(self.config_home, "tint2rc")
        with open(rc_path, "w", encoding="utf-8") as rc:
            rc.write(TINT2_RC.format(position=self.panel_position, height=TRAY_HEIGHT))
        self._tint2 = self._keep(
            processes.spawn(["tint2", "-c", rc_path], self.env, self.artifact_path("tint2.log"),
                            cwd=self.home)
        )
        self._wait_for_workarea()

    def restart_tint2(self):
        """Quits tint2 and starts it again, as a user restarts a panel: tray icons dock anew."""
        processes.stop(self._tint2)
        self._infrastructure.remove(self._tint2.pid)
        wait_until(lambda: self.x11.workarea() != self.expected_workarea, START_TIMEOUT_SECONDS,
                   0.05, "the work area kept tint2's bar after tint2 quit")
        self._start_tint2()

    def _start_xfce_panel(self):
        channels = os.path.join(self.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w", encoding="utf-8") as channel:
            channel.write(XFCE_PANEL_CHANNEL.format(snap=XFCE_SNAP[self.panel_position],
                                                    height=XFCE_PANEL_HEIGHT))
        self._keep(
            processes.spawn(["xfce4-panel"], self.env, self.artifact_path("xfce4-panel.log"),
                            cwd=self.home)
        )
        # The bar's height includes a border of its own, so wait for any strut on its edge.
        full = (0, 0, self.screen_width, self.screen_height)
        wait_until(
            lambda: self.x11.workarea() not in (None, full),
            START_TIMEOUT_SECONDS,
            0.05,
            lambda: f"xfce4-panel took no room: work area {self.x11.workarea()}",
        )

    def _wait_for_workarea(self):
        wait_until(
            lambda: self.x11.workarea() == self.expected_workarea,
            START_TIMEOUT_SECONDS,
            0.05,
            lambda: f"work area stayed {self.x11.workarea()}, expected {self.expected_workarea}",
        )

    def _end_session_processes(self, keep):
        """Ends what the session's programs left running (web processes, launched handlers)."""
        leftovers = [
            pid for pid in processes.pids_with_environment(f"{MARKER_ENV}={self.root}")
            if pid not in keep
        ]
        processes.kill_pids(leftovers)

    # What tests use -------------------------------------------------------------------------

    @property
    def expected_workarea(self):
        """The work area beside tint2's bar, or the whole screen without a tray."""
        if self.tray is None:
            return (0, 0, self.screen_width, self.screen_height)
        top = TRAY_HEIGHT if self.panel_position == "top" else 0
        return (0, top, self.screen_width, self.screen_height - TRAY_HEIGHT)

    def start_app(self, *args, env=None, unset=(), command=None):
        """Starts kestrane-desktop with args; env adds variables, unset removes some. command
        (a list) starts another program in its place, such as an installed one."""
        app_env = {**self.env, **(env or {})}
        for name in unset:
            app_env.pop(name, None)
        self._app_count += 1
        app = App(self, args, app_env, self.artifact_path(f"app-{self._app_count}"), command)
        self._stack.callback(app.terminate)
        return app

    def artifact_path(self, file_name):
        """Where a file for people to look at after the run goes."""
        return os.path.join(self.artifacts_dir, file_name)

    def screenshot(self, name):
        """The whole screen now, also saved as <artifacts>/<name>.png."""
        return self.x11.screenshot(self.artifact_path(f"{name}.png"))
