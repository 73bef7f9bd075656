"""scripts/release with a throw-away minisign key: a package of the requested version that
trusts the key, its signature, and a manifest that Debian's minisign and the update client's
rules accept."""

import base64
import datetime
import filecmp
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import package_files

VERSION = "0.1.3"
BASE_URL = "https://updates.kestrane.invalid/desktop"
NOTES = "Fixes the panel's position on a second monitor."
PLATFORM_KEY = "linux-x86_64-deb"
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$")


def release_command(*args):
    # The Windows installer's part is tested under Wine (tests/wine/test_windows_release.py).
    return [os.path.join(package_files.source_dir(), "scripts", "release"),
            "--build-dir", os.environ["KESTRANE_BUILD_DIR"], "--no-windows", *args]


def make_key(folder):
    """A throw-away key pair without password: (secret-key path, public-key path)."""
    secret, public = os.path.join(folder, "test.key"), os.path.join(folder, "test.pub")
    subprocess.run(["minisign", "-G", "-W", "-s", secret, "-p", public], check=True,
                   stdout=subprocess.DEVNULL)
    return secret, public


def minisign_verifies(public, package, signature_text):
    with tempfile.NamedTemporaryFile("wb", suffix=".minisig") as signature:
        signature.write(signature_text)
        signature.flush()
        done = subprocess.run(["minisign", "-V", "-p", public, "-m", package, "-x", signature.name],
                              capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr


# What `make run` leaves out of a build tree (it builds the app alone) but the package holds.
MAN_PAGE = os.path.join("packaging", "kestrane-desktop.1.gz")
PACKAGED_MAN_PAGE = "/usr/share/man/man1/kestrane-desktop.1.gz"


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The release starts from a tree as `make run` leaves it: without the manual page.
        man_page = os.path.join(os.environ["KESTRANE_BUILD_DIR"], MAN_PAGE)
        if os.path.exists(man_page):
            os.unlink(man_page)
        cls.work = tempfile.mkdtemp(prefix="kestrane-release-")
        cls.secret, cls.public = make_key(cls.work)
        with open(cls.public, "rb") as public:
            cls.pubkey = base64.b64encode(public.read()).decode()
        cls.out = os.path.join(cls.work, "out")
        done = subprocess.run(
            release_command("--pubkey", cls.pubkey, "--out", cls.out, "--notes", NOTES, VERSION,
                            cls.secret, BASE_URL),
            capture_output=True, text=True)
        if done.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(f"scripts/release failed:\n{done.stdout}{done.stderr}")
        with open(os.path.join(cls.out, "latest.json"), encoding="utf-8") as manifest:
            cls.manifest = json.load(manifest)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def entry(self):
        return self.manifest["platforms"][PLATFORM_KEY]

    def package(self):
        return os.path.join(self.out, self.entry()["url"].rsplit("/", 1)[-1])

    def test_manifest_fields(self):
        self.assertEqual(self.manifest["version"], VERSION)
        self.assertEqual(self.manifest["notes"], NOTES)
        self.assertRegex(self.manifest["pub_date"], RFC3339)
        published = datetime.datetime.fromisoformat(self.manifest["pub_date"].replace("Z", "+00:00"))
        self.assertLess(abs(datetime.datetime.now(datetime.timezone.utc) - published),
                        datetime.timedelta(minutes=10))
        self.assertEqual(list(self.manifest["platforms"]), [PLATFORM_KEY])
        self.assertEqual(self.entry()["url"], f"{BASE_URL}/kestrane-desktop_{VERSION}_amd64.deb")
        self.assertTrue(os.path.isfile(self.package()))

    def test_signature_is_the_whole_minisig_file_and_verifies(self):
        signature_text = base64.b64decode(self.entry()["signature"], validate=True)
        with open(self.package() + ".minisig", "rb") as minisig:
            self.assertEqual(signature_text, minisig.read())
        lines = signature_text.decode().split("\n")
        self.assertEqual((len(lines), lines[-1]), (5, ""))
        trusted = lines[2].removeprefix("trusted comment: ")
        self.assertIn(f"version:{VERSION}", trusted.split("\t"))

        verified, output = minisign_verifies(self.public, self.package(), signature_text)
        self.assertTrue(verified, output)
        other = os.path.join(self.work, "other")
        os.makedirs(other)
        _, other_public = make_key(other)
        verified, _ = minisign_verifies(other_public, self.package(), signature_text)
        self.assertFalse(verified)

    def test_package_is_the_release_and_trusts_its_key(self):
        fields = package_files.control_fields(self.package())
        self.assertEqual(fields["Version"], VERSION)
        root = os.path.join(self.work, "root")
        subprocess.run(["dpkg-deb", "-x", self.package(), root], check=True)
        metainfo = package_files.metainfo(
            os.path.join(root, "usr/share/metainfo/app.kestrane.desktop.metainfo.xml"))
        self.assertEqual(metainfo.releases, [VERSION])
        with open(os.path.join(root, "usr/bin/kestrane-desktop"), "rb") as program:
            self.assertIn(self.pubkey.encode(), program.read())
        screenshot = metainfo.screenshots[0].rsplit("/", 1)[-1]
        self.assertTrue(filecmp.cmp(os.path.join(self.out, "screenshots", screenshot),
                                    package_files.screenshot_source(metainfo.screenshots[0])))

    def test_package_holds_what_the_app_alone_does_not_build(self):
        self.assertIn(PACKAGED_MAN_PAGE, package_files.package_paths(self.package()))

    def test_refuses_what_would_make_a_broken_release(self):
        out = os.path.join(self.work, "refused")
        cases = [
            # The package would trust the build's own key, not the one it is signed with.
            ("foreign key", [VERSION, self.secret, BASE_URL], "does not belong"),
            ("no semantic version", ["--pubkey", self.pubkey, "0.1", self.secret, BASE_URL],
             "not a semantic version"),
            ("plain http", ["--pubkey", self.pubkey, VERSION, self.secret,
                            "http://updates.kestrane.invalid/desktop"], "https"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                done = subprocess.run(release_command("--out", out, *args), capture_output=True,
                                      text=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "latest.json")))


if __name__ == "__main__":
    unittest.main()
