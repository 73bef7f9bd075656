"""A signed update under Wine, from an HTTPS endpoint on loopback under a test CA: the Windows
build's update client (tests/wine/update_driver.cpp, installed by the real setup as
kestrane-desktop.exe) finds 0.1.3, downloads and verifies its setup, starts it in passive mode
and ends; the setup installs 0.1.3 and starts it. A tampered setup and one signed with another
key are refused, and so is the 0.1.2 setup announced as 0.1.3 under a signature that names no
version; 0.1.2 stays installed and nothing is started."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from urllib.parse import urlsplit

from wine_harness import (
    HERE,
    PROGRAM,
    ROOT,
    UNINSTALL_KEY,
    WINE_TIMEOUT_SECONDS,
    build_setup,
    build_windows_tool,
    tools_missing,
    wait_until,
    wine_prefix,
)

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness.releases import (  # noqa: E402
    MANIFEST_PATH,
    SigningKey,
    TestCA,
    UpdateEndpoint,
    flipped_byte,
)

OLD, NEW = "0.1.2", "0.1.3"
WINDOWS_BUILD_DIR_ENV = "KESTRANE_WINDOWS_BUILD_DIR"
DRIVER = "wine_update_driver"
IMPORT_CA_SOURCE = HERE / "import_root_ca.cpp"
# Starting 0.1.2, its check and download, the setup's run and 0.1.3's start.
UPDATE_TIMEOUT_SECONDS = 180


def windows_build_dir():
    """The Windows build tree, configured by `make windows` when it is not there yet."""
    folder = Path(os.environ[WINDOWS_BUILD_DIR_ENV])
    if not (folder / "CMakeCache.txt").is_file():
        subprocess.run(["make", "-C", str(ROOT), "--no-print-directory", "windows",
                        f"WIN_BUILD={folder}"], check=True, stdout=subprocess.DEVNULL)
    return folder


@unittest.skipIf(tools_missing(), f"needs {', '.join(tools_missing())}")
class WindowsUpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = windows_build_dir()
        driver = build / "desktop" / f"{DRIVER}.exe"
        # Every Windows build makes it; only a tree built before it was there lacks it.
        if not driver.is_file():
            subprocess.run(["cmake", "--build", str(build), "--target", DRIVER], check=True,
                           stdout=subprocess.DEVNULL, timeout=WINE_TIMEOUT_SECONDS * 5)
        work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="kestrane-winupdate-")))
        cls.ca = TestCA(work / "ca")
        cls.key = SigningKey(work / "keys")
        cls.other_key = SigningKey(work / "keys", "other")
        cls.endpoint = cls.enterClassContext(UpdateEndpoint(cls.ca.localhost))
        settings = json.dumps({
            "endpoint": f"https://localhost:{cls.endpoint.port}{MANIFEST_PATH}",
            "pubkey": cls.key.pubkey,
            # No CA of its own: the prefix trusts the test CA, as a machine trusts its roots.
            "ca": "",
        })
        cls.setups = {}
        for version in (OLD, NEW):
            files = work / "programs" / version
            files.mkdir(parents=True)
            shutil.copyfile(driver, files / PROGRAM)
            (files / "version.txt").write_text(version)
            (files / "update.json").write_text(settings)
            cls.setups[version] = build_setup(version, files / PROGRAM, work / "setups",
                                              extra_files=[files / "version.txt",
                                                           files / "update.json"])
        cls.new_bytes = cls.setups[NEW].read_bytes()
        cls.import_ca = build_windows_tool(IMPORT_CA_SOURCE, work / "tools", ["-lcrypt32"])
        cls.package_path = f"/desktop/{cls.setups[NEW].name}"

    def setUp(self):
        self.prefix = self.enterContext(wine_prefix())
        self.prefix.run(str(self.import_ca), str(self.ca.cert))
        self.endpoint.requests.clear()
        result = self.prefix.run(str(self.setups[OLD]), "/S")
        self.assertEqual(result.returncode, 0, result.stderr)

    def serve(self, package, signature):
        manifest = {
            "version": NEW,
            "platforms": {"windows-x86_64-nsis": {
                "url": f"https://localhost:{self.endpoint.port}{self.package_path}",
                "signature": signature,
            }},
        }
        self.endpoint.files = {MANIFEST_PATH: json.dumps(manifest).encode(),
                               self.package_path: package}

    def start_installed(self):
        folder = rf"C:\users\{self.prefix.user_dir.name}\AppData\Local\Programs\Kestrane"
        return self.prefix.start(folder + "\\" + PROGRAM)

    def installed_version(self):
        return self.prefix.reg_values(UNINSTALL_KEY)["DisplayVersion"][1]

    def test_an_update_installs_and_starts_the_new_version(self):
        self.serve(self.new_bytes, self.key.signature_of(self.setups[NEW], NEW))
        old = self.start_installed()
        self.assertEqual(old.wait(UPDATE_TIMEOUT_SECONDS), 0)
        lines = wait_until(lambda: "current" in self.prefix.started_lines() and self.prefix.started_lines(),
                           UPDATE_TIMEOUT_SECONDS, lambda: self.prefix.started_lines())
        self.assertEqual(lines, [f"started {OLD}", f"[kestrane] update {NEW} downloaded",
                                 "installer started", f"started {NEW}", "current"])
        self.assertEqual(self.installed_version(), NEW)
        manifest_headers = self.endpoint.wait_for_request(MANIFEST_PATH, 1)
        package_headers = self.endpoint.wait_for_request(self.package_path, 1)
        self.assertEqual(manifest_headers["Accept"], "application/json")
        self.assertEqual(manifest_headers["User-Agent"], f"kestrane-updater/{OLD}")
        self.assertEqual(package_headers["Accept"], "application/octet-stream")

    def test_a_tampered_setup_another_key_or_an_older_setup_is_refused_and_nothing_is_installed(self):
        signature = self.key.signature_of(self.setups[NEW], NEW)
        cases = [
            ("tampered", flipped_byte(self.new_bytes), signature),
            ("another key", self.new_bytes, self.other_key.signature_of(self.setups[NEW], NEW)),
            # An older release, rightly signed under a comment naming no version, announced as
            # the new one: the setup's own version block gives it away.
            ("an older setup", self.setups[OLD].read_bytes(),
             self.key.signature_of(self.setups[OLD], None)),
        ]
        reasons = {"tampered": "signature", "another key": "signature",
                   "an older setup": f"the installer holds version {OLD}, but the update "
                                     f"endpoint announced {NEW}"}
        for name, package, signed in cases:
            with self.subTest(name):
                self.prefix.log.unlink(missing_ok=True)
                self.serve(package, signed)
                program = self.start_installed()
                self.assertEqual(program.wait(UPDATE_TIMEOUT_SECONDS), 1)
                self.prefix.wait_idle()
                lines = self.prefix.started_lines()
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], f"started {OLD}")
                self.assertTrue(lines[1].startswith("[kestrane] update download failed: "), lines)
                self.assertIn(reasons[name], lines[1])
                self.assertEqual(self.installed_version(), OLD)
                # Nothing was written: a refused download never reaches the disk.
                updates = self.prefix.user_dir / "AppData" / "Local" / "app.kestrane.desktop" / "updates"
                self.assertEqual(list(updates.glob("*")) if updates.exists() else [], [])


if __name__ == "__main__":
    unittest.main()
