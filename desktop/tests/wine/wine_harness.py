"""A Wine prefix of its own for a test class, an X server for the installer's windows, and the
stand-in program that the installer tests ship in place of kestrane-desktop.exe."""

import contextlib
import getpass
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE.parent / "e2e"))
from harness.wine import pristine_prefix  # noqa: E402
BUILD_SETUP = ROOT / "desktop" / "packaging" / "windows" / "build_setup.py"
ICON = ROOT / "desktop" / "icons" / "icon.ico"
STANDIN_SOURCE = HERE / "standin_program.cpp"
MINGW_CXX = "x86_64-w64-mingw32-g++-posix"
PROGRAM = "kestrane-desktop.exe"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.kestrane.desktop"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
LOADER = "WebView2Loader.dll"
# What the program shows and ends with when no WebView2 runtime is there, as under Wine.
RUNTIME_MISSING_BOX = "^Kestrane Desktop$"
RUNTIME_MISSING_STATUS = 101
# A Wine command (a prefix's first start, an install) on a loaded machine.
WINE_TIMEOUT_SECONDS = 120
# The stand-in program writing its line once it runs.
START_TIMEOUT_SECONDS = 30


def tools_missing():
    """The programs these tests need that this machine lacks."""
    return [tool for tool in ("wine", "wineserver", "makensis", MINGW_CXX, "Xvfb")
            if shutil.which(tool) is None]


def wait_until(predicate, timeout, message):
    """The predicate's first truthy value, checked again whenever a tenth of a second passes,
    or AssertionError after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s: "
                                 f"{message() if callable(message) else message}")
        time.sleep(0.1)


def build_standin(version, folder):
    """A stand-in kestrane-desktop.exe that reports the version, in folder/version/."""
    out = Path(folder) / version / PROGRAM
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([MINGW_CXX, "-municode", "-O2", "-static", f'-DSTANDIN_VERSION="{version}"',
                    "-o", str(out), str(STANDIN_SOURCE)], check=True)
    return out


def windows_build_dir():
    return Path(os.environ.get("KESTRANE_WINDOWS_BUILD_DIR") or ROOT / "build-windows")


def webview2_double():
    """The Windows build's test double of the WebView2 loader, or None in a build without the
    SDK. Wine has no WebView2 runtime: beside an installed program, the double lets it start
    as it would on Windows with the runtime (see tests/win32/README.md)."""
    double = windows_build_dir() / "webview2-double" / LOADER
    return double if double.is_file() else None


def put_double_beside(program):
    """The double in place of the loader the setup installed beside the program, when the build
    has one."""
    double = webview2_double()
    if double:
        shutil.copyfile(double, Path(program).parent / LOADER)


def build_windows_tool(source, folder, libraries=()):
    """A small Windows program of the tests, compiled with mingw-w64; its path."""
    out = Path(folder) / (Path(source).stem + ".exe")
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([MINGW_CXX, "-O2", "-static", "-o", str(out), str(source), *libraries],
                   check=True)
    return out


def build_setup(version, program, out, extra_files=()):
    """The installer of the program (and the files beside it) as the build makes it; its path."""
    result = subprocess.run(["/usr/bin/python3", str(BUILD_SETUP), "--version", version,
                             "--icon", str(ICON), "--out", str(out), str(program),
                             *map(str, extra_files)],
                            check=True, capture_output=True, text=True)
    return Path(result.stdout.strip())


class Display:
    """A private Xvfb, for the windows the installer shows."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as lines:
            number = lines.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        self.process.terminate()
        self.process.wait()


class WinePrefix:
    """A fresh Wine prefix in a temporary folder; its processes are ended when it closes."""

    def __init__(self, display, log_name="standin.log"):
        self._work = tempfile.TemporaryDirectory(prefix="kestrane-wine-")
        self.path = Path(self._work.name) / "prefix"
        self.env = {
            **os.environ,
            "WINEPREFIX": str(self.path),
            "WINEDEBUG": "-all",
            # No Mono or Gecko: their installers would ask.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": display.name,
        }
        self.user_dir = self.path / "drive_c" / "users" / getpass.getuser()
        self.log = self.user_dir / log_name
        self.env["KESTRANE_STANDIN_LOG"] = rf"C:\users\{getpass.getuser()}\{log_name}"
        # A copy of a prefix booted once (KESTRANE_WINE_CACHE), as fresh as a boot of its own.
        shutil.copytree(pristine_prefix(), self.path, symlinks=True)

    @property
    def programs_dir(self):
        return self.user_dir / "AppData" / "Local" / "Programs"

    @property
    def start_menu_dir(self):
        return self.user_dir / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs"

    def run(self, *command, check=True):
        """Runs a command to its end. Its output goes to files, not pipes: a program it starts
        inherits them and may run on."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            completed = subprocess.run(["wine", *command], env=self.env, stdout=out, stderr=err,
                                       timeout=WINE_TIMEOUT_SECONDS)
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(completed.args, completed.returncode,
                                                 out.read(), err.read())
        if check:
            result.check_returncode()
        return result

    def start(self, *command):
        return subprocess.Popen(["wine", *command], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    @contextlib.contextmanager
    def environment(self, values):
        """The variables set for the commands run meanwhile."""
        saved = dict(self.env)
        self.env.update(values)
        try:
            yield
        finally:
            self.env = saved

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C", windows_path
        return self.path / "drive_c" / Path(*rest.strip("\\").split("\\"))

    def wait_idle(self):
        """Until every process of the prefix has ended."""
        subprocess.run(["wineserver", "-w"], env=self.env, check=True,
                       timeout=WINE_TIMEOUT_SECONDS)

    def end_processes(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        self.wait_idle()

    def reg_values(self, key):
        """The key's values as {name: (type, data)}, or None when the key does not exist."""
        result = self.run("reg", "query", key, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def reg_add(self, key, name, value):
        self.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f", check=False)

    def reg_delete_value(self, key, name):
        self.run("reg", "delete", key, "/v", name, "/f", check=False)

    def started_lines(self):
        """The lines the stand-in programs wrote when they started."""
        try:
            return self.log.read_text(encoding="utf-8", errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def wait_for_started(self, count):
        """The first count start lines, once there are that many."""
        return wait_until(lambda: self.started_lines()[:count] if len(self.started_lines()) >= count
                          else None, START_TIMEOUT_SECONDS,
                          lambda: f"{count} starts expected, seen: {self.started_lines()}")

    def close(self):
        self.end_processes()
        self._work.cleanup()


@contextlib.contextmanager
def wine_prefix():
    display = Display()
    try:
        prefix = WinePrefix(display)
        try:
            yield prefix
        finally:
            prefix.close()
    finally:
        display.close()
