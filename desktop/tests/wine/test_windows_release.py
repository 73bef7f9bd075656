"""scripts/release with a throw-away minisign key makes the Windows installer beside the Debian
package: a signed Kestrane_<version>_x64-setup.exe named under "windows-x86_64-nsis" in
latest.json, whose program, installed under Wine, is that version and trusts that key. Started,
the installed program asks the release's endpoint (HTTPS on loopback, under a test CA that the
Wine prefix trusts) for updates 20 seconds later, as that version. The setup ships the SDK's
WebView2 loader beside the program: under Wine, which has no WebView2 runtime, that program
says so in a box and ends with status 101, and with the loader's test double in its place it
runs as on Windows with the runtime; the uninstaller removes the loader with the program."""

import base64
import json
import os
import re
import sys
import subprocess
import tempfile
import unittest
from pathlib import Path

from wine_harness import (
    HERE,
    LOADER,
    PROGRAM,
    ROOT,
    RUNTIME_MISSING_BOX,
    RUNTIME_MISSING_STATUS,
    UNINSTALL_KEY,
    WINE_TIMEOUT_SECONDS,
    build_windows_tool,
    put_double_beside,
    tools_missing,
    webview2_double,
    wine_prefix,
)

sys.path.insert(0, str(HERE.parent / "e2e"))
from harness.releases import MANIFEST_PATH, TestCA, UpdateEndpoint  # noqa: E402

VERSION = "0.1.3"
BASE_URL = "https://updates.kestrane.invalid/desktop"
SETUP = f"Kestrane_{VERSION}_x64-setup.exe"
# A first Windows build of a fresh tree cross-builds its libraries.
RELEASE_TIMEOUT_SECONDS = 1500
# The program's first update check comes 20 seconds after it starts.
FIRST_CHECK_TIMEOUT_SECONDS = 90


@unittest.skipIf(tools_missing(), f"needs {', '.join(tools_missing())}")
class WindowsReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="kestrane-release-")))
        cls.secret, public = cls.work / "test.key", cls.work / "test.pub"
        subprocess.run(["minisign", "-G", "-W", "-s", str(cls.secret), "-p", str(public)],
                       check=True, stdout=subprocess.DEVNULL)
        cls.public = public
        cls.pubkey = base64.b64encode(public.read_bytes()).decode()
        cls.out = cls.work / "out"
        cls.ca = TestCA(cls.work / "ca")
        cls.endpoint = cls.enterClassContext(UpdateEndpoint(cls.ca.localhost))
        cls.import_ca = build_windows_tool(HERE / "import_root_ca.cpp", cls.work / "tools",
                                           ["-lcrypt32"])
        done = subprocess.run(
            [str(ROOT / "scripts" / "release"), "--build-dir", os.environ["KESTRANE_BUILD_DIR"],
             "--windows-build-dir", os.environ["KESTRANE_WINDOWS_BUILD_DIR"],
             "--endpoint", f"https://localhost:{cls.endpoint.port}{MANIFEST_PATH}",
             "--pubkey", cls.pubkey, "--out", str(cls.out), VERSION, str(cls.secret), BASE_URL],
            capture_output=True, text=True, timeout=RELEASE_TIMEOUT_SECONDS)
        if done.returncode != 0:
            raise AssertionError(f"scripts/release failed:\n{done.stdout}{done.stderr}")
        cls.manifest = json.loads((cls.out / "latest.json").read_text())

    def test_the_manifest_names_the_signed_setup_beside_the_package(self):
        platforms = self.manifest["platforms"]
        self.assertEqual(list(platforms), ["linux-x86_64-deb", "windows-x86_64-nsis"])
        entry = platforms["windows-x86_64-nsis"]
        self.assertEqual(entry["url"], f"{BASE_URL}/{SETUP}")
        setup = self.out / SETUP
        signature = base64.b64decode(entry["signature"], validate=True)
        self.assertEqual(signature, (self.out / (SETUP + ".minisig")).read_bytes())
        trusted = signature.decode().split("\n")[2].removeprefix("trusted comment: ")
        self.assertIn(f"version:{VERSION}", trusted.split("\t"))
        verified = subprocess.run(["minisign", "-V", "-p", str(self.public), "-m", str(setup),
                                   "-x", str(self.out / (SETUP + ".minisig"))],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

    def test_the_setup_installs_that_version_trusting_that_key(self):
        # The endpoint announces the running version: nothing is downloaded.
        self.endpoint.files = {MANIFEST_PATH: (self.out / "latest.json").read_bytes()}
        with wine_prefix() as prefix:
            prefix.run(str(self.import_ca), str(self.ca.cert))
            prefix.run(str(self.out / SETUP), "/S")
            self.assertEqual(prefix.reg_values(UNINSTALL_KEY)["DisplayVersion"][1], VERSION)
            installed = prefix.programs_dir / "Kestrane" / PROGRAM
            program = installed.read_bytes()
            put_double_beside(installed)
            folder = rf"C:\users\{prefix.user_dir.name}\AppData\Local\Programs\Kestrane"
            running = prefix.start(folder + "\\" + PROGRAM)
            self.addCleanup(running.kill)
            headers = self.endpoint.wait_for_request(MANIFEST_PATH, FIRST_CHECK_TIMEOUT_SECONDS)
            self.assertEqual(headers["User-Agent"], f"kestrane-updater/{VERSION}")
            self.assertIsNone(running.poll())
        self.assertTrue(self.pubkey.encode() in program, "the release's key is not built in")
        # The version block's ProductVersion, in UTF-16, after the padding to a 4-byte boundary.
        product_version = re.compile(re.escape("ProductVersion\0".encode("utf-16-le")) +
                                     b"(\0\0)?" + re.escape(VERSION.encode("utf-16-le")))
        self.assertTrue(product_version.search(program), "no ProductVersion " + VERSION)

    def test_the_setup_ships_the_webview2_loader_which_finds_no_runtime_under_wine(self):
        double = webview2_double()
        if not double:
            self.skipTest("the Windows build has no WebView2 SDK: its program needs no loader")
        built = (Path(os.environ["KESTRANE_WINDOWS_BUILD_DIR"]) / "variants" /
                 "kestrane-desktop-release")
        with wine_prefix() as prefix:
            prefix.run(str(self.out / SETUP), "/S")
            loader = prefix.programs_dir / "Kestrane" / LOADER
            self.assertTrue(loader.is_file(), "no WebView2Loader.dll beside the installed program")
            self.assertEqual(loader.read_bytes(), (built / LOADER).read_bytes())
            self.assertNotEqual(loader.read_bytes(), double.read_bytes())
            folder = rf"C:\users\{prefix.user_dir.name}\AppData\Local\Programs\Kestrane"
            running = prefix.start(folder + "\\" + PROGRAM)
            self.addCleanup(running.kill)
            box = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                  RUNTIME_MISSING_BOX], env=prefix.env, capture_output=True,
                                 text=True, timeout=WINE_TIMEOUT_SECONDS).stdout.split()
            self.assertTrue(box, "no box titled Kestrane Desktop")
            # Wine takes the key as a user's only when it comes to the focused window.
            subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"],
                           env=prefix.env, check=True, timeout=WINE_TIMEOUT_SECONDS)
            self.assertEqual(running.wait(WINE_TIMEOUT_SECONDS), RUNTIME_MISSING_STATUS)
            prefix.run(folder + "\\uninstall.exe", "/S")
            # The uninstaller copies itself away and runs from there.
            prefix.wait_idle()
            self.assertFalse(loader.exists(), "the uninstaller left WebView2Loader.dll")
            self.assertFalse(loader.parent.exists(), "the uninstaller left the program's folder")


if __name__ == "__main__":
    unittest.main()
