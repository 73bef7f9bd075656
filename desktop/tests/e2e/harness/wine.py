"""Windows programs under Wine in a test's session: a Wine prefix of the test's own, the program
started with wine64 (its standard error captured like the Linux app's), the registry read from
outside with `wine reg`, and the tray icon Wine docks into tint2."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

from .limits import START_TIMEOUT_SECONDS
from .waiting import WaitTimeout, wait_until

BINARY_ENV = "KESTRANE_WINDOWS_BINARY"
CACHE_ENV = "KESTRANE_WINE_CACHE"
# The test double of WebView2Loader.dll, when the build made one.
WEBVIEW2_DOUBLE_ENV = "KESTRANE_WEBVIEW2_DOUBLE"
# Wine's first boot of a prefix takes long; each test copies a pristine one made once.
PREFIX_BOOT_TIMEOUT_SECONDS = 600
# Wine would offer to install Mono and Gecko on the first boot; the program needs neither.
BASE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# Wine docks each notification-area icon as a window of its explorer.exe, at tint2's icon size.
ICON_CLASS = "explorer.exe"
# Wine shows an icon's tooltip half a second after the pointer stops on it.
TOOLTIP_TIMEOUT_SECONDS = 5
# A deaf icon is docked again this many times at most: with suites side by side on two
# processors, four sessions in eleven have been seen to dock a deaf icon and one of them a deaf
# one again.
REDOCK_ATTEMPTS = 3


def wine_loader():
    """The 64-bit Wine loader, or None where Wine is not installed."""
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def missing():
    """Why the Wine tests cannot run here, or None."""
    if wine_loader() is None:
        return "Wine (wine64) is not installed"
    if not os.environ.get(BINARY_ENV):
        return f"set {BINARY_ENV} to the built kestrane-desktop.exe"
    return None


def binary_path():
    path = os.environ.get(BINARY_ENV, "")
    if not os.path.isfile(path):
        raise RuntimeError(f"{BINARY_ENV}={path} is no file")
    return path


def _wine_version():
    return subprocess.run([wine_loader(), "--version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def pristine_prefix():
    """A prefix booted once and never run in, shared by the tests (made on first use)."""
    cache = os.environ.get(CACHE_ENV) or os.path.join(tempfile.gettempdir(), "kestrane-wine")
    os.makedirs(cache, exist_ok=True)
    prefix = os.path.join(cache, f"prefix-{_wine_version()}")
    with open(prefix + ".lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(prefix):
            building = tempfile.mkdtemp(prefix="prefix-", dir=cache)
            env = {**os.environ, **BASE_ENV, "WINEPREFIX": building}
            env.pop("DISPLAY", None)
            subprocess.run([shutil.which("wineboot") or "wineboot", "-i"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                           timeout=PREFIX_BOOT_TIMEOUT_SECONDS)
            # The prefix is complete once its wine server has written the registry and ended.
            subprocess.run(["wineserver", "-w"], env=env, check=True,
                           timeout=PREFIX_BOOT_TIMEOUT_SECONDS)
            os.rename(building, prefix)
    return prefix


class WinePrefix:
    """A copy of the pristine prefix inside the session; use as a context manager.

    start() runs the program (an App of the session), reg_query() reads a registry value the
    way a user's `wine reg query` does, roaming_folder() is the user's %APPDATA%.
    """

    def __init__(self, session):
        self.session = session
        self.path = os.path.join(session.root, "wine")
        self.env = {**BASE_ENV, "WINEPREFIX": self.path}

    def __enter__(self):
        shutil.copytree(pristine_prefix(), self.path, symlinks=True)
        return self

    def __exit__(self, *exc_info):
        # Ends every Wine process of the prefix (explorer.exe, services) and its server.
        subprocess.run(["wineserver", "-k"], env={**self.session.env, **self.env},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return False

    def start(self, *args, exe=None):
        return self.session.start_app(*args, env=self.env,
                                      command=[wine_loader(), exe or self.program()])

    def program(self):
        """The program to start: where the build has the WebView2 loader double (Wine has no
        WebView2 runtime), a copy of the program in the prefix with the double beside it."""
        double = os.environ.get(WEBVIEW2_DOUBLE_ENV)
        if not double:
            return binary_path()
        folder = os.path.join(self.path, "drive_c", "kestrane")
        exe = os.path.join(folder, os.path.basename(binary_path()))
        if not os.path.isfile(exe):
            os.makedirs(folder, exist_ok=True)
            shutil.copy(binary_path(), exe)
            shutil.copy(double, os.path.join(folder, "WebView2Loader.dll"))
        return exe

    def run(self, *argv):
        """A Wine tool of the prefix (reg, cmd...) to its end; its standard output."""
        return subprocess.run([wine_loader(), *argv], env={**self.session.env, **self.env},
                              capture_output=True, text=True, timeout=START_TIMEOUT_SECONDS * 4,
                              check=False).stdout

    def reg_query(self, key, value):
        """(type, data) of the registry value as `wine reg query` prints it, or None."""
        for line in self.run("reg", "query", key, "/v", value).splitlines():
            fields = line.split(None, 2)
            if len(fields) >= 2 and fields[0] == value and fields[1].startswith("REG_"):
                return fields[1], fields[2] if len(fields) > 2 else ""
        return None

    def roaming_folder(self):
        users = os.path.join(self.path, "drive_c", "users")
        user = next(name for name in os.listdir(users) if name not in ("Public", "public"))
        return os.path.join(users, user, "AppData", "Roaming")


def docked_icons(session):
    """Ids of the icons Wine docked into tint2's tray."""
    found = []
    tree = session.x11.run("xwininfo", "-root", "-tree", check=False)
    inside_tint2 = False
    for line in tree.splitlines():
        if '"tint2"' in line:
            inside_tint2 = True
            continue
        fields = line.split()
        if inside_tint2 and fields and fields[0].startswith("0x") and f'("{ICON_CLASS}"' in line:
            found.append(int(fields[0], 16))
    return [icon for icon in found if _takes_clicks(session, icon)]


def _takes_clicks(session, icon):
    """True once the icon is on screen and Wine listens to the pointer's buttons on it."""
    try:
        if not session.x11.geometry(icon).viewable:
            return False
    except RuntimeError:  # the window is gone
        return False
    events = session.x11.run("xwininfo", "-events", "-id", str(icon), check=False)
    wanted = events.split("Someone wants these events:")[-1].split("Do not propagate")[0]
    return "ButtonPress" in wanted and "ButtonRelease" in wanted


def wait_for_docked_icon(session, app, timeout):
    return wait_until(
        lambda: next(iter(docked_icons(session)), None),
        timeout,
        0.1,
        lambda: f"no icon docked into tint2 by {app!r}; stderr:\n{app.stderr_text()}",
    )


def _explorer_windows_shown(session):
    shown = set()
    for line in session.x11.run("xwininfo", "-root", "-children", check=False).splitlines():
        fields = line.split()
        if fields and fields[0].startswith("0x") and f'("{ICON_CLASS}"' in line:
            window = int(fields[0], 16)
            try:
                if session.x11.geometry(window).viewable:
                    shown.add(window)
            except RuntimeError:  # the window is gone
                pass
    return shown


def hover_icon(session, icon, timeout):
    """Rests the pointer on the icon until Wine shows its tooltip.

    A click that comes with the pointer's first move onto a freshly docked icon can leave that
    icon deaf to the pointer for the rest of the session (Wine 8's XEmbed icons, in about one
    session in ten); once the tooltip shows, Wine follows the pointer there and clicks arrive.
    """
    before = _explorer_windows_shown(session)
    geometry = session.x11.geometry(icon)
    session.x11.run("xdotool", "mousemove", str(geometry.x + geometry.width // 2),
                    str(geometry.y + geometry.height // 2))
    wait_until(lambda: _explorer_windows_shown(session) - before, timeout, 0.1,
               "Wine showed no tooltip for the icon under the pointer")


def wait_for_icon_under_pointer(session, app, timeout):
    """The docked icon once Wine follows the pointer on it (see hover_icon). An icon that stays
    deaf is docked again by restarting tint2, up to REDOCK_ATTEMPTS times. Each attempt waits
    twice as long for the tooltip as the one before: a loaded machine's Wine may only be slow."""
    for attempt in range(REDOCK_ATTEMPTS):
        icon = wait_for_docked_icon(session, app, timeout)
        try:
            hover_icon(session, icon, TOOLTIP_TIMEOUT_SECONDS * 2**attempt)
            return icon
        except WaitTimeout:
            print(f"{session.name}: the docked icon took no pointer events; restarting tint2",
                  file=sys.stderr)
            session.x11.run("xdotool", "mousemove", "0", "0")
            session.restart_tint2()
    icon = wait_for_docked_icon(session, app, timeout)
    hover_icon(session, icon, TOOLTIP_TIMEOUT_SECONDS * 2**REDOCK_ATTEMPTS)
    return icon
