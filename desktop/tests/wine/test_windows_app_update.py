"""The real Windows program updates itself under Wine: releases 0.1.2 and 0.1.3 made by
scripts/release with a throw-away key for an HTTPS endpoint on loopback (a test CA that the Wine
prefix trusts), 0.1.2 installed by its setup and started in a session with a tray. At its first
check it downloads and verifies 0.1.3 (the releases wait FIRST_CHECK_SECONDS for it rather than
the shipped 20, which update_service_test and e2e's test_update judge); its tray menu's first
entry then installs it: the program ends with status 0, the setup runs in passive mode, and
0.1.3 starts, docks its icon and asks the endpoint for updates as 0.1.3. A tampered setup and one signed with another key end in the
download's failure line, with 0.1.2 still installed.

Wine has no WebView2 runtime: the loader's test double goes beside the installed 0.1.2 in place
of the SDK's loader its setup installed, and the 0.1.3 the endpoint serves is its release's
setup made again with the double as its loader, signed with the release's key, so that the
version the setup starts finds the double too."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from wine_harness import (
    HERE,
    ROOT,
    UNINSTALL_KEY,
    build_setup,
    build_windows_tool,
    put_double_beside,
    webview2_double,
)

sys.path.insert(0, str(HERE.parent / "e2e"))
WINDOWS_BUILD_DIR = Path(os.environ.get("KESTRANE_WINDOWS_BUILD_DIR", ROOT / "build-windows"))
os.environ.setdefault("KESTRANE_WINDOWS_BINARY", str(WINDOWS_BUILD_DIR / "kestrane-desktop.exe"))
from harness import Session, wait_until  # noqa: E402
from harness import wine  # noqa: E402
from harness.releases import (  # noqa: E402
    MANIFEST_PATH,
    SigningKey,
    TestCA,
    UpdateEndpoint,
    flipped_byte,
)
from windows.test_shell import WineTestCase  # noqa: E402

OLD, NEW = "0.1.2", "0.1.3"
# The releases' wait from start to the first update check.
FIRST_CHECK_SECONDS = 2
DOWNLOADED = f"[kestrane] update {NEW} downloaded"
# Start-up, then the first check, its download and verification.
DOWNLOAD_TIMEOUT_SECONDS = 120
# The program ending, the setup's run, the new version's start and its first check.
RESTART_TIMEOUT_SECONDS = 180
RELEASE_TIMEOUT_SECONDS = 1500
# The update entry is the menu's first row (rows as Wine's menu draws them at scale 1).
FIRST_ROW_FROM_TOP = 10


def setUpModule():
    reason = wine.missing()
    if reason:
        raise unittest.SkipTest(reason)


def make_release(version, key, endpoint, out):
    """scripts/release's Windows setup of the version for the endpoint; its path."""
    origin = f"https://localhost:{endpoint.port}"
    subprocess.run(
        [str(ROOT / "scripts" / "release"), "--build-dir", os.environ["KESTRANE_BUILD_DIR"],
         "--windows-build-dir", str(WINDOWS_BUILD_DIR), "--endpoint", origin + MANIFEST_PATH,
         "--pubkey", key.pubkey, "--first-check-seconds", str(FIRST_CHECK_SECONDS),
         "--out", str(out), version, str(key.secret), origin + "/desktop"],
        check=True, stdout=subprocess.DEVNULL, timeout=RELEASE_TIMEOUT_SECONDS)
    return out / f"Kestrane_{version}_x64-setup.exe"


def with_the_double(version, out):
    """The release variant's setup of the version just made, with the WebView2 loader's double
    in place of the SDK's loader; its path. The release's own setup where the build has no
    double."""
    setup = out / f"Kestrane_{version}_x64-setup.exe"
    double = webview2_double()
    if not double:
        return setup
    program = (WINDOWS_BUILD_DIR / "variants" / "kestrane-desktop-release" / "setup-files" /
               "kestrane-desktop.exe")
    return build_setup(version, program, out / "with-double", extra_files=[double])


class WindowsAppUpdateTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="kestrane-appupdate-")))
        cls.ca = TestCA(work / "ca")
        cls.key = SigningKey(work / "keys")
        cls.endpoint = cls.enterClassContext(UpdateEndpoint(cls.ca.localhost))
        cls.other_key = SigningKey(work / "keys", "other")
        cls.old_setup = make_release(OLD, cls.key, cls.endpoint, work / OLD)
        make_release(NEW, cls.key, cls.endpoint, work / NEW)
        cls.new_setup = with_the_double(NEW, work / NEW)
        cls.new_signature = cls.key.signature_of(cls.new_setup, NEW)
        cls.manifest = json.loads((work / NEW / "latest.json").read_text())
        cls.import_ca = build_windows_tool(HERE / "import_root_ca.cpp", work / "tools",
                                           ["-lcrypt32"])

    def setUp(self):
        super().setUp()
        self.prefix.run(str(self.import_ca), str(self.ca.cert))
        self.prefix.run(str(self.old_setup), "/S")
        self.assertEqual(self.prefix.reg_query(UNINSTALL_KEY, "DisplayVersion"), ("REG_SZ", OLD))
        user = Path(self.prefix.roaming_folder()).parent.parent.name
        self.installed = rf"C:\users\{user}\AppData\Local\Programs\Kestrane\kestrane-desktop.exe"
        put_double_beside(Path(self.prefix.roaming_folder()).parent / "Local" / "Programs" /
                          "Kestrane" / "kestrane-desktop.exe")

    def serve(self, package, signature):
        manifest = json.loads(json.dumps(self.manifest))
        manifest["platforms"]["windows-x86_64-nsis"]["signature"] = signature
        self.endpoint.files = {MANIFEST_PATH: json.dumps(manifest).encode(),
                               f"/desktop/{self.new_setup.name}": package}

    def test_the_tray_entry_installs_the_downloaded_update_and_the_new_version_starts(self):
        self.serve(self.new_setup.read_bytes(), self.new_signature)
        self.app = self.prefix.start(exe=self.installed)
        # Wine 8 may dock an icon deaf to the pointer: the first click waits for its tooltip.
        self.icon = wine.wait_for_icon_under_pointer(self.session, self.app,
                                                     DOWNLOAD_TIMEOUT_SECONDS)
        wait_until(lambda: DOWNLOADED in self.app.stderr_text().splitlines(),
                   DOWNLOAD_TIMEOUT_SECONDS, 0.2, self.app.stderr_text)
        first_check = self.endpoint.wait_for_request(MANIFEST_PATH, 1)
        self.assertEqual(first_check["User-Agent"], f"kestrane-updater/{OLD}")
        self.endpoint.requests.clear()

        menu = self.open_menu()
        self.session.screenshot("menu-with-update")
        geometry = self.x11.geometry(menu)
        self.x11.run("xdotool", "mousemove", str(geometry.x + geometry.width // 3),
                     str(geometry.y + FIRST_ROW_FROM_TOP), "click", "1")
        self.assertEqual(self.app.wait_exit(RESTART_TIMEOUT_SECONDS), 0, self.app.stderr_text())
        self.assertNotIn("update install failed", self.app.stderr_text())

        # The new version, started by the setup, asks for updates as itself.
        check = self.endpoint.wait_for_request(MANIFEST_PATH, RESTART_TIMEOUT_SECONDS)
        self.assertEqual(check["User-Agent"], f"kestrane-updater/{NEW}")
        self.assertEqual(self.prefix.reg_query(UNINSTALL_KEY, "DisplayVersion"), ("REG_SZ", NEW))
        wait_until(lambda: wine.docked_icons(self.session), RESTART_TIMEOUT_SECONDS, 0.2,
                   "the new version docked no icon")
        self.session.screenshot("after-update")


    def assert_refused(self, package, signature):
        self.serve(package, signature)
        app = self.prefix.start(exe=self.installed)
        lines = wait_until(
            lambda: [line for line in app.stderr_text().splitlines()
                     if line.startswith("[kestrane] update")],
            DOWNLOAD_TIMEOUT_SECONDS, 0.2, app.stderr_text)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("[kestrane] update download failed: "), lines)
        self.assertIn("signature", lines[0])
        self.assertTrue(app.is_running())
        self.assertEqual(self.prefix.reg_query(UNINSTALL_KEY, "DisplayVersion"), ("REG_SZ", OLD))

    def test_a_tampered_setup_is_refused_and_nothing_is_installed(self):
        self.assert_refused(flipped_byte(self.new_setup.read_bytes()), self.new_signature)

    def test_a_setup_signed_with_another_key_is_refused_and_nothing_is_installed(self):
        self.assert_refused(self.new_setup.read_bytes(),
                            self.other_key.signature_of(self.new_setup, NEW))

if __name__ == "__main__":
    unittest.main()
