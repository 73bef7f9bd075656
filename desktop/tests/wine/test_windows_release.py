"""scripts/release with a throw-away minisign key makes the Windows installer beside the Debian
package: a signed Kestrane_<version>_x64-setup.exe named under "windows-x86_64-nsis" in
latest.json, whose program, installed under Wine, is that version and trusts that key. Started,
the installed program asks the release's endpoint (HTTPS on loopback, under a test CA that the
Wine prefix trusts) for updates 20 seconds later, as that version."""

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
    PROGRAM,
    ROOT,
    UNINSTALL_KEY,
    build_windows_tool,
    tools_missing,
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
            program = (prefix.programs_dir / "Kestrane" / PROGRAM).read_bytes()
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


if __name__ == "__main__":
    unittest.main()
