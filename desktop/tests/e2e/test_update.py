"""Signed self-update for real: test releases of 0.1.2 and 0.1.3 made by scripts/release with a
throw-away key, 0.1.2 installed from its .deb, an HTTPS endpoint on loopback under a test CA.
check_update downloads and verifies 0.1.3, the tray menu gains its restart entry on top, and
choosing it installs 0.1.3 through apt-get and brings the app back as 0.1.3 with the user's
settings. The background check runs 20 seconds after start. A tampered package, another key, a
stalled endpoint and a certificate for another host name each end in their log line, with
nothing installed.

The package is installed system-wide: the class holds /tmp/kestrane-package-test.lock all the
while and removes the package at the end."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock
from urllib.parse import urlsplit

from harness import Session, StandinServer, wait_until
from harness.app import BINARY_ENV
from harness.bridge_driver import DriverServer
from harness.releases import (
    FLOOD_MOST_BYTES,
    INSTALLED_PROGRAM,
    MANIFEST_PATH,
    SigningKey,
    TestCA,
    UpdateEndpoint,
    flipped_byte,
    install,
    installed_version,
    make_release,
    remove_package,
    system_package_lock,
)
from harness.images import colour_distance
from harness.settings_page import chosen_size_framed
from harness.tray import Tray

OLD, NEW = "0.1.2", "0.1.3"
STALL_SECONDS = 3
DRIVER_TIMEOUT_SECONDS = 60
INSTALL_TIMEOUT_SECONDS = 180
FIRST_CHECK_SECONDS = 20
# The first check may come this much later than 20 s after the process started (start-up).
FIRST_CHECK_SLACK_SECONDS = 10
# Entry, separator, then the menu as built: open, reload, separator, settings, separator, quit.
MENU_WITH_UPDATE = ["entry", "separator", "entry", "entry", "separator", "entry", "separator",
                    "entry"]
DOWNLOADED = f"[kestrane] update {NEW} downloaded"
# The menu's "Reload" entry, counted without separators, once the update entry is on top.
RELOAD = 2
SETTINGS = 2  # without the update entry
# The settings page's update button in its window, and the light accent, in the windows look
# that the test pages give the settings window.
UPDATE_BUTTON = (399, 776)
# The update button's left border is looked for along the row of its centre, from this column,
# right of the status text; it is faint (about 20 levels darker than the row).
BUTTON_EDGE_ROW = UPDATE_BUTTON[1]
BUTTON_EDGE_SCAN_FROM = 290
BUTTON_EDGE_CONTRAST = 12
ACCENT = (0, 95, 184)


class UpdateDriver(DriverServer):
    """A driver server that can run another list of calls for the next program that starts."""

    def rearm(self, calls):
        with self._changed:
            self.calls = list(calls)
            self._dashboards_served = 0
            self._reports = []
            self._finish = None
            self.finished.clear()


def call(command):
    return {"command": command}


@unittest.skipUnless(os.geteuid() == 0, "installs packages: needs root")
class UpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="kestrane-update-")))
        cls.ca = TestCA(work / "ca")
        cls.key = SigningKey(work / "keys")
        cls.other_key = SigningKey(work / "keys", "other")
        cls.endpoint = cls.enterClassContext(UpdateEndpoint(cls.ca.localhost))
        port = cls.endpoint.port
        cls.old_package, _ = make_release(OLD, cls.key, cls.ca, port, work / OLD, STALL_SECONDS)
        cls.new_package, cls.new_manifest = make_release(NEW, cls.key, cls.ca, port, work / NEW,
                                                         STALL_SECONDS)
        entry = cls.new_manifest["platforms"]["linux-x86_64-deb"]
        cls.package_path = urlsplit(entry["url"]).path
        cls.new_bytes = cls.new_package.read_bytes()

        cls.enterClassContext(system_package_lock())
        cls.addClassCleanup(remove_package)
        remove_package()

    def setUp(self):
        if installed_version() != OLD:
            remove_package()
            install(self.old_package)
        self.assertEqual(installed_version(), OLD)
        self.endpoint.use_certificate(self.ca.localhost)
        self.endpoint.stall_paths.clear()
        self.endpoint.flood_paths.clear()
        self.endpoint.flood_sent.clear()
        self.endpoint.requests.clear()
        self.serve(self.new_manifest, self.new_bytes)
        self.session = self.enterContext(Session(self.id()))

    def serve(self, manifest, package):
        self.endpoint.files = {
            MANIFEST_PATH: json.dumps(manifest).encode(),
            self.package_path: package,
        }

    def start_installed(self):
        with mock.patch.dict(os.environ, {BINARY_ENV: INSTALLED_PROGRAM}):
            return self.session.start_app()

    def check_update(self):
        """Runs check_update from the app's own page; (its outcome, the app)."""
        driver = self.driver = self.enterContext(UpdateDriver([call("check_update")]))
        self.session.settings.write({"server": driver.url})
        app = self.app = self.start_installed()
        (report,) = driver.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        return report.outcome, app

    def assert_failed_with(self, log_line_start):
        outcome, app = self.check_update()
        self.assertEqual(outcome, {"ok": True, "value": {"state": "failed"}})
        lines = [line for line in app.stderr_text().splitlines() if line.startswith("[kestrane] update")]
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(log_line_start), lines[0])
        self.assertEqual(installed_version(), OLD)
        return lines[0]

    def assert_menu_has_update_entry(self, app, tag):
        menu = Tray(self.session, app).open_menu()
        self.session.screenshot(f"menu-{tag}")
        menu.screenshot(self.session.artifact_path(f"menu-{tag}-crop.png"))
        self.assertEqual(menu.layout.items, MENU_WITH_UPDATE)
        return menu

    def test_check_update_then_the_tray_entry_installs_and_restarts_as_the_new_version(self):
        driver = self.enterContext(UpdateDriver([call("get_settings"), call("check_update")]))
        self.session.settings.write({"server": driver.url, "size": "wide", "opacity": 0.8})
        app = self.start_installed()
        before, checked = driver.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        self.assertEqual(before.outcome["value"]["version"], OLD)
        self.assertEqual(checked.outcome, {"ok": True, "value": {"state": "ready", "version": NEW}})
        self.assertIn(DOWNLOADED, app.stderr_text().splitlines())

        manifest_headers = self.endpoint.wait_for_request(MANIFEST_PATH, 1)
        package_headers = self.endpoint.wait_for_request(self.package_path, 1)
        self.assertEqual(manifest_headers["Accept"], "application/json")
        self.assertEqual(package_headers["Accept"], "application/octet-stream")
        self.assertEqual(manifest_headers["User-Agent"], f"kestrane-updater/{OLD}")

        menu = self.assert_menu_has_update_entry(app, "ready")
        driver.rearm([call("get_settings")])
        menu.click_entry(0)

        wait_until(lambda: installed_version() == NEW, INSTALL_TIMEOUT_SECONDS,
                   message=lambda: f"{NEW} not installed; stderr:\n{app.stderr_text()}")
        (after,) = driver.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        settings = after.outcome["value"]
        self.assertEqual(settings["version"], NEW)
        self.assertEqual((settings["server"], settings["size"], settings["opacity"]),
                         (driver.url, "wide", 0.8))
        # The same process, now the installed program: it keeps the single instance.
        self.assertTrue(app.is_running())
        self.assertEqual(os.readlink(f"/proc/{app.pid}/exe"), INSTALLED_PROGRAM)
        self.assertNotIn("update install failed", app.stderr_text())
        # The new version's own tray icon and menu, without an update entry.
        menu = Tray(self.session, app).open_menu()
        self.session.screenshot("after-restart")
        menu.screenshot(self.session.artifact_path("menu-after-restart-crop.png"))
        self.assertEqual(menu.layout.items, MENU_WITH_UPDATE[2:])

    def test_the_settings_page_checks_then_installs_on_the_next_click(self):
        server = self.enterContext(StandinServer())
        self.session.settings.write({"server": server.url})
        app = self.start_installed()
        Tray(self.session, app).open_menu().click_entry(SETTINGS)
        window = wait_until(
            lambda: next(iter(self.session.x11.windows(name="^Kestrane Settings$", pid=app.pid)),
                         None), DRIVER_TIMEOUT_SECONDS, message=app.stderr_text)

        # The window manager may still move the window after it appears: every picture and
        # click takes the window where it is then.
        def picture(name):
            geometry = self.session.x11.geometry(window)
            return self.session.screenshot(name).crop(geometry.x, geometry.y, geometry.width,
                                                      geometry.height)

        def click_button():
            geometry = self.session.x11.geometry(window)
            self.session.x11.run("xdotool", "mousemove", str(geometry.x + UPDATE_BUTTON[0]),
                                 str(geometry.y + UPDATE_BUTTON[1]), "click", "1")

        wait_until(lambda: chosen_size_framed(picture("settings-idle"), ACCENT),
                   DRIVER_TIMEOUT_SECONDS)
        idle_edge = update_button_left_edge(picture("settings-idle"))
        click_button()
        wait_until(lambda: DOWNLOADED in app.stderr_text().splitlines(), DRIVER_TIMEOUT_SECONDS,
                   message=app.stderr_text)
        # The page has the answer once its button offers the restart: "Restart and update" is
        # wider than "Check for updates", which the button keeps while the check runs.
        def offers_restart():
            shot = picture("settings-ready")
            return shot if update_button_left_edge(shot) < idle_edge - 3 else None

        ready = wait_until(offers_restart, DRIVER_TIMEOUT_SECONDS,
                           message="the page's button never offered the restart")
        ready.save_png(self.session.artifact_path("settings-ready-window.png"))

        click_button()
        wait_until(lambda: installed_version() == NEW, INSTALL_TIMEOUT_SECONDS,
                   message=lambda: f"{NEW} not installed; stderr:\n{app.stderr_text()}")
        # The second click installed what the first one found, without asking again.
        self.assertEqual(self.endpoint.paths().count(MANIFEST_PATH), 1)
        wait_until(lambda: os.readlink(f"/proc/{app.pid}/exe") == INSTALLED_PROGRAM
                   and Tray(self.session, app).icons(), DRIVER_TIMEOUT_SECONDS)
        self.assertNotIn("update install failed", app.stderr_text())

    def test_a_failed_install_leaves_the_app_running_and_the_next_check_downloads_again(self):
        # Signed by the right key for the right version and this app's by its control file, but
        # no package apt-get can install: it depends on a package that does not exist.
        broken = self.make_deb("kestrane-desktop", "Depends: kestrane-no-such-package\n")
        manifest = json.loads(json.dumps(self.new_manifest))
        manifest["platforms"]["linux-x86_64-deb"]["signature"] = self.key.signature_of(broken, NEW)
        self.serve(manifest, broken.read_bytes())
        leftovers_before = set(Path("/tmp").glob("kestrane-update-*.deb"))

        outcome, app = self.check_update()
        self.assertEqual(outcome["value"], {"state": "ready", "version": NEW})
        menu = self.assert_menu_has_update_entry(app, "before-install")
        menu.click_entry(0)
        wait_until(lambda: "[kestrane] update install failed: " in app.stderr_text(),
                   INSTALL_TIMEOUT_SECONDS, message=lambda: f"stderr:\n{app.stderr_text()}")
        self.assertTrue(app.is_running())
        self.assertEqual(installed_version(), OLD)
        self.assertEqual(set(Path("/tmp").glob("kestrane-update-*.deb")), leftovers_before)

        # The slot is empty: a check (the driver page again, after Reload) downloads it anew, and
        # the menu keeps its one entry.
        driver = self.driver
        driver.rearm([call("check_update")])
        self.assert_menu_has_update_entry(app, "after-failure").click_entry(RELOAD)
        (again,) = driver.wait_for_reports(DRIVER_TIMEOUT_SECONDS)
        self.assertEqual(again.outcome["value"], {"state": "ready", "version": NEW})
        self.assertEqual(app.stderr_text().splitlines().count(DOWNLOADED), 2)
        self.assert_menu_has_update_entry(app, "second-download")

    def test_the_background_check_runs_20_seconds_after_start(self):
        started = time.monotonic()
        app = self.start_installed()
        self.endpoint.wait_for_request(MANIFEST_PATH, FIRST_CHECK_SECONDS + FIRST_CHECK_SLACK_SECONDS)
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, FIRST_CHECK_SECONDS)
        self.assertLess(elapsed, FIRST_CHECK_SECONDS + FIRST_CHECK_SLACK_SECONDS)
        wait_until(lambda: DOWNLOADED in app.stderr_text().splitlines(), DRIVER_TIMEOUT_SECONDS,
                   message=lambda: f"no download; stderr:\n{app.stderr_text()}")
        self.assert_menu_has_update_entry(app, "background")
        self.assertEqual(installed_version(), OLD)

    def test_a_tampered_package_is_refused(self):
        self.serve(self.new_manifest, flipped_byte(self.new_bytes))
        self.assert_failed_with(
            "[kestrane] update download failed: signature verification failed: the package "
            "signature does not match the package")

    def test_a_package_signed_with_another_key_is_refused(self):
        manifest = json.loads(json.dumps(self.new_manifest))
        entry = manifest["platforms"]["linux-x86_64-deb"]
        entry["signature"] = self.other_key.signature_of(self.new_package, NEW)
        self.serve(manifest, self.new_bytes)
        self.assert_failed_with(
            "[kestrane] update download failed: signature verification failed: the package was "
            "signed with another key")

    def test_a_stalled_endpoint_is_given_up(self):
        self.endpoint.stall_paths.add(MANIFEST_PATH)
        line = self.assert_failed_with("[kestrane] update check failed: error sending request")
        self.assertIn("too slow", line)
        self.assertNotIn(self.package_path, self.endpoint.paths())

    def make_deb(self, package, extra_fields=""):
        """A package of version NEW for amd64 made by dpkg-deb, whose control archive is
        control.tar.xz (CPack writes control.tar.gz)."""
        root = Path(self.session.home) / package
        (root / "DEBIAN").mkdir(parents=True)
        (root / "DEBIAN" / "control").write_text(
            f"Package: {package}\nVersion: {NEW}\nArchitecture: amd64\n{extra_fields}"
            "Maintainer: nobody <nobody@example.com>\nDescription: not the app\n")
        deb = Path(self.session.home) / f"{package}.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(deb)],
                       check=True, capture_output=True)
        return deb

    def assert_flood_aborted_early(self, path):
        sent = self.endpoint.wait_for_flood_end(path, DRIVER_TIMEOUT_SECONDS)
        self.assertLess(sent, FLOOD_MOST_BYTES // 4)
        # A figure for the record, not a judgement: the process's peak resident size.
        peak = next(line for line in Path(f"/proc/{self.app.pid}/status").read_text().splitlines()
                    if line.startswith("VmHWM:"))
        print(f"\n{self.id()}: {sent} body bytes sent; {peak}", file=sys.stderr)
        return sent

    def test_a_manifest_that_never_ends_is_aborted_at_its_limit(self):
        self.endpoint.flood_paths[MANIFEST_PATH] = None
        line = self.assert_failed_with("[kestrane] update check failed: error sending request")
        self.assertTrue(line.endswith("the response is larger than 1048576 bytes"), line)
        self.assert_flood_aborted_early(MANIFEST_PATH)
        self.assertNotIn(self.package_path, self.endpoint.paths())

    def test_a_package_announced_at_10_gib_is_aborted_at_its_headers(self):
        self.endpoint.flood_paths[self.package_path] = 10 * 1024 ** 3
        line = self.assert_failed_with("[kestrane] update download failed: error sending request")
        self.assertTrue(line.endswith("the response is larger than 536870912 bytes"), line)
        self.assert_flood_aborted_early(self.package_path)

    def signed_without_version(self, package_path, announced):
        """A manifest announcing the version for the package, signed with the right key under
        minisign's default trusted comment, which names no version."""
        manifest = json.loads(json.dumps(self.new_manifest))
        manifest["version"] = announced
        entry = manifest["platforms"]["linux-x86_64-deb"]
        entry["signature"] = self.key.signature_of(package_path, None)
        return manifest

    def test_an_older_release_announced_as_newer_is_refused(self):
        self.serve(self.signed_without_version(self.old_package, NEW), self.old_package.read_bytes())
        self.assert_failed_with(
            f"[kestrane] update download failed: the package holds version {OLD}, but the update "
            f"endpoint announced {NEW}")

    def test_another_package_signed_with_the_key_is_refused(self):
        evil = self.make_deb("evil-tool")
        self.serve(self.signed_without_version(evil, NEW), evil.read_bytes())
        self.assert_failed_with(
            "[kestrane] update download failed: the package is `evil-tool`, not `kestrane-desktop`")
        installed = subprocess.run(["dpkg-query", "-W", "evil-tool"], capture_output=True)
        self.assertNotEqual(installed.returncode, 0)

    def test_endpoint_text_reaches_standard_error_escaped_and_versions_are_short(self):
        cases = [
            ("\a\x1b[31m" + NEW, "[kestrane] update check failed: invalid value for `version`: "
             "`\\x07\\x1b[31m" + NEW + "` is not a semantic version"),
            (NEW + "-" + "a" * 100_000,
             "[kestrane] update check failed: invalid value for `version`: longer than 64 "
             "characters"),
        ]
        for version, expected in cases:
            with self.subTest(version=version[:20]):
                manifest = json.loads(json.dumps(self.new_manifest))
                manifest["version"] = version
                self.serve(manifest, self.new_bytes)
                self.assertEqual(self.assert_failed_with(expected), expected)
                stderr = self.app.stderr_text()
                self.assertNotIn("\x07", stderr)
                self.assertNotIn("\x1b", stderr)
                self.app.terminate()  # the next case starts the app afresh

    def test_a_certificate_for_another_host_name_is_refused(self):
        self.endpoint.use_certificate(self.ca.elsewhere)
        line = self.assert_failed_with("[kestrane] update check failed: error sending request")
        self.assertIn("localhost", line)
        self.assertEqual(self.endpoint.paths(), [])


def update_button_left_edge(window_picture):
    """Where the settings page's update button begins on its row, in window pixels."""
    background = window_picture.pixel(BUTTON_EDGE_SCAN_FROM, BUTTON_EDGE_ROW)
    for x in range(BUTTON_EDGE_SCAN_FROM, UPDATE_BUTTON[0]):
        if colour_distance(window_picture.pixel(x, BUTTON_EDGE_ROW), background) > BUTTON_EDGE_CONTRAST:
            return x
    return UPDATE_BUTTON[0]


if __name__ == "__main__":
    unittest.main()
