"""The built Debian package as Debian tools see it: its control fields, lintian's verdict, and
the desktop entry, AppStream metainfo and copyright file it ships."""

import os
import shutil
import subprocess
import tempfile
import unittest

import package_files

METAINFO = "usr/share/metainfo/app.kestrane.desktop.metainfo.xml"
DESKTOP_ENTRY = "usr/share/applications/app.kestrane.desktop.desktop"
COPYRIGHT = "usr/share/doc/kestrane-desktop/copyright"
# Libraries the program links against directly; dpkg-shlibdeps must name their packages.
LINKED_LIBRARY_PACKAGES = ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libicu72", "libbrotli1")


def run(*command):
    """The command's output (stdout and stderr together) and its exit status."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.stdout, done.returncode


class ShippedFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = package_files.built_package()
        cls.root = tempfile.mkdtemp(prefix="kestrane-package-")
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def shipped(self, path):
        return os.path.join(self.root, path)

    def test_control_fields(self):
        fields = package_files.control_fields(self.package)
        self.assertEqual(fields["Package"], "kestrane-desktop")
        self.assertEqual(fields["Version"], os.environ["KESTRANE_PACKAGE_VERSION"])
        self.assertIn(fields["Section"], ("net", "utils"))
        self.assertEqual(fields["Priority"], "optional")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertRegex(fields["Homepage"], r"^https://")
        self.assertGreater(int(fields["Installed-Size"]), 0)
        synopsis, *extended = fields["Description"].split("\n")
        self.assertTrue(synopsis and len(extended) == 1 and extended[0].strip(), fields["Description"])
        depends = [part.split()[0] for part in fields["Depends"].split(", ")]
        for library_package in LINKED_LIBRARY_PACKAGES:
            self.assertIn(library_package, depends)

    def test_program_is_the_packaged_variant(self):
        """The package holds the "deb" variant, not the build-tree program (they differ only in
        their identity unit)."""
        with open(self.shipped("usr/bin/kestrane-desktop"), "rb") as shipped:
            shipped_bytes = shipped.read()
        for variable, same in (("KESTRANE_DEB_PROGRAM", True),
                               ("KESTRANE_BUILD_TREE_PROGRAM", False)):
            with self.subTest(variable), tempfile.NamedTemporaryFile() as stripped:
                subprocess.run(["strip", "-o", stripped.name, os.environ[variable]], check=True)
                self.assertEqual(stripped.read() == shipped_bytes, same)

    def test_lintian_reports_no_error(self):
        output, status = run("lintian", "--fail-on", "error", "--display-info", self.package)
        print(f"lintian {os.path.basename(self.package)}:\n{output}")
        self.assertEqual(status, 0, output)
        self.assertNotIn("\nE: ", "\n" + output)

    def test_desktop_entry_and_metainfo_validate(self):
        for command in (
            ("desktop-file-validate", self.shipped(DESKTOP_ENTRY)),
            ("appstreamcli", "validate", "--no-net", "--pedantic", self.shipped(METAINFO)),
            # The metainfo's launchable, the desktop entry and the icons, checked together.
            ("appstreamcli", "validate-tree", "--no-net", self.root),
        ):
            with self.subTest(command=command[:2]):
                output, status = run(*command)
                self.assertEqual(status, 0, output)

    def test_metainfo_names_this_release_and_shipped_screenshots(self):
        metainfo = package_files.metainfo(self.shipped(METAINFO))
        self.assertEqual(metainfo.releases, [package_files.semver_of(os.environ["KESTRANE_PACKAGE_VERSION"])])
        self.assertEqual(metainfo.launchable, "app.kestrane.desktop.desktop")
        self.assertTrue(metainfo.screenshots)
        for screenshot in metainfo.screenshots:
            with self.subTest(screenshot):
                self.assertTrue(os.path.isfile(package_files.screenshot_source(screenshot)))

    def test_copyright_is_machine_readable_apache_2(self):
        with open(self.shipped(COPYRIGHT), encoding="utf-8") as source:
            header, *stanzas = package_files.deb822_stanzas(source.read())
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [stanza for stanza in stanzas if "Files" in stanza]
        self.assertEqual([(s["Files"], s["License"]) for s in files], [("*", "Apache-2.0")])
        self.assertTrue(files[0]["Copyright"])
        licenses = [stanza for stanza in stanzas if "Files" not in stanza]
        self.assertEqual(licenses[0]["License"].split("\n")[0], "Apache-2.0")
        self.assertIn("/usr/share/common-licenses/Apache-2.0", licenses[0]["License"])


if __name__ == "__main__":
    unittest.main()
