"""The Debian package on this very system: apt-get installs it, every file is where the package
says, the desktop entry's command starts the installed program on its setup page, and apt-get
remove takes everything away but what the user wrote (their settings).

The test holds an exclusive lock on /tmp/kestrane-package-test.lock while the package is
installed, so no other package test installs it at the same time, and removes it again whatever
happens. It needs root or password-less sudo."""

import configparser
import fcntl
import os
import shlex
import shutil
import subprocess
import sys
import unittest

from harness import Session, StandinServer, processes, wait_until
from harness.limits import CONNECT_TIMEOUT_SECONDS, PAINT_TIMEOUT_SECONDS, PANEL_TIMEOUT_SECONDS
from harness.window_picture import wait_for_setup_page

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
import package_files  # noqa: E402

LOCK_PATH = "/tmp/kestrane-package-test.lock"
PACKAGE = "kestrane-desktop"
DESKTOP_ENTRY = "/usr/share/applications/app.kestrane.desktop.desktop"
# Lets the program pause a hidden panel's page; the program looks for it beside itself.
WEB_PROCESS_EXTENSION = "/usr/lib/kestrane-desktop/web-process/libkestrane-web-process.so"
SHIPPED = [
    "/usr/bin/kestrane-desktop",
    WEB_PROCESS_EXTENSION,
    DESKTOP_ENTRY,
    "/usr/share/metainfo/app.kestrane.desktop.metainfo.xml",
    "/usr/share/doc/kestrane-desktop/copyright",
    "/usr/share/icons/hicolor/32x32/apps/app.kestrane.desktop.png",
    "/usr/share/icons/hicolor/128x128/apps/app.kestrane.desktop.png",
    "/usr/share/icons/hicolor/256x256/apps/app.kestrane.desktop.png",
    "/usr/share/icons/hicolor/scalable/apps/app.kestrane.desktop.svg",
]
PACKAGE_FOLDERS = ["/usr/share/doc/kestrane-desktop", "/usr/lib/kestrane-desktop"]
# Field codes a desktop entry's Exec line may carry; a launcher replaces them by file names or
# drops them.
FIELD_CODES = {"%f", "%F", "%u", "%U", "%i", "%c", "%k"}
APT_TIMEOUT_SECONDS = 600


def privileged():
    """The command prefix that runs a command as root, or None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"],
                                               capture_output=True).returncode == 0:
        return ["sudo", "-n"]
    return None


def package_status():
    """dpkg's status of the package, e.g. "install ok installed"; "" when none is installed."""
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True,
                          text=True)
    status = done.stdout.strip() if done.returncode == 0 else ""
    return "" if status.endswith(" not-installed") else status


def installed_files():
    output = subprocess.run(["dpkg", "-L", PACKAGE], check=True, capture_output=True, text=True)
    return {path for path in output.stdout.splitlines() if not os.path.isdir(path)}


def exec_command(desktop_entry, path):
    """The program and arguments that a launcher runs for the entry's Exec line."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_entry, encoding="utf-8")
    words = [word for word in shlex.split(entry["Desktop Entry"]["Exec"]) if word not in FIELD_CODES]
    program = shutil.which(words[0], path=path)
    if program is None:
        raise AssertionError(f"Exec program {words[0]!r} is not on PATH {path}")
    return [program, *words[1:]]


def maps_file(pid, path):
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
            return any(line.rstrip().endswith(" " + path) for line in maps)
    except OSError:
        return False


class PackageInstallTest(unittest.TestCase):
    def setUp(self):
        self.sudo = privileged()
        if self.sudo is None:
            self.skipTest("installing the package needs root or password-less sudo")
        self.package = package_files.built_package()
        lock = open(LOCK_PATH, "a")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        if package_status():
            self.skipTest(f"{PACKAGE} is already on this machine ({package_status()}); the test "
                          "would replace it")

    def apt_get(self, *args):
        done = subprocess.run(
            [*self.sudo, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-o",
             "DPkg::Lock::Timeout=300", "-y", "-q", *args],
            capture_output=True, text=True, timeout=APT_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, f"apt-get {' '.join(args)}:\n{done.stdout}{done.stderr}")

    def remove_if_installed(self):
        if package_status():
            subprocess.run([*self.sudo, "dpkg", "--purge", PACKAGE], capture_output=True)

    def test_install_start_from_the_menu_and_remove(self):
        package_paths = package_files.package_paths(self.package)
        self.addCleanup(self.remove_if_installed)
        self.apt_get("install", "--no-install-recommends", os.path.abspath(self.package))

        self.assertEqual(package_status(), "install ok installed")
        self.assertLessEqual(set(SHIPPED), set(package_paths))
        self.assertEqual(installed_files(), set(package_paths))
        missing = [path for path in package_paths if not os.path.lexists(path)]
        self.assertEqual(missing, [])

        session = self.enterContext(Session(self.id()))
        app = session.start_app(command=exec_command(DESKTOP_ENTRY, session.env["PATH"]))
        panel = app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        wait_for_setup_page(session, panel, "installed-first-start", PAINT_TIMEOUT_SECONDS)
        self.assertTrue(any(maps_file(pid, WEB_PROCESS_EXTENSION)
                            for pid in processes.web_processes(session)),
                        "the installed program's web process runs without its extension")

        # The user connects, so the app writes their settings.
        server = self.enterContext(StandinServer())
        session.x11.run("xdotool", "type", "--delay", "15", f"127.0.0.1:{server.port}")
        session.x11.run("xdotool", "key", "Return")
        wait_until(lambda: session.settings.read() == {"server": server.url},
                   CONNECT_TIMEOUT_SECONDS,
                   message=lambda: f"settings hold {session.settings.read_text()!r}; "
                   f"stderr:\n{app.stderr_text()}")
        app.terminate()

        self.apt_get("remove", PACKAGE)
        self.assertEqual(package_status(), "")
        left = [path for path in package_paths + PACKAGE_FOLDERS if os.path.lexists(path)]
        self.assertEqual(left, [])
        self.assertEqual(session.settings.read(), {"server": server.url})


if __name__ == "__main__":
    unittest.main()
