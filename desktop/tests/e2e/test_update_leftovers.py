"""A package that a killed installation left in the temporary folder is removed when the app
starts again; what is not the app's own, or is still in use by an installation, stays."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import Session, wait_until

START_TIMEOUT_SECONDS = 30
LEFTOVER = "kestrane-update-0123456789abcdef01234567.deb"
# A process holding the package's lock the way an installation in progress does.
LOCK_HOLDER = ("import fcntl, sys\n"
               "f = open(sys.argv[1])\n"
               "fcntl.flock(f, fcntl.LOCK_EX)\n"
               "print('locked', flush=True)\n"
               "sys.stdin.read()\n")


class UpdateLeftoversTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(self.enterContext(tempfile.TemporaryDirectory(prefix="kestrane-tmpdir-")))
        self.session = self.enterContext(Session(self.id(), env={"TMPDIR": str(self.tmp)}))

    def test_leftover_packages_are_removed_at_start_and_nothing_else(self):
        leftover = self.tmp / LEFTOVER
        # What SIGKILL during the installer left: the package, readable by its owner only.
        leftover.write_bytes(b"!<arch>\ndebian-binary   ...")
        leftover.chmod(0o600)
        precious = self.tmp / "precious.deb"
        precious.write_bytes(b"not the app's")
        link = self.tmp / "kestrane-update-aaaaaaaaaaaaaaaaaaaaaaaa.deb"
        link.symlink_to(precious)
        other_name = self.tmp / "kestrane-update-1.deb"
        other_name.write_bytes(b"another program's")
        in_use = self.tmp / "kestrane-update-bbbbbbbbbbbbbbbbbbbbbbbb.deb"
        in_use.write_bytes(b"!<arch>\nbeing installed")
        holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, str(in_use)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        others = [precious, link, other_name, in_use]
        if os.geteuid() == 0:
            foreign = self.tmp / "kestrane-update-cccccccccccccccccccccccc.deb"
            foreign.write_bytes(b"another user's")
            os.chown(foreign, 65534, 65534)
            others.append(foreign)

        app = self.session.start_app()
        wait_until(lambda: not leftover.exists(), START_TIMEOUT_SECONDS,
                   message=lambda: f"{leftover} is still there; stderr:\n{app.stderr_text()}")
        for path in others:
            self.assertTrue(path.is_symlink() or path.exists(), path)
        self.assertTrue(link.is_symlink())
        self.assertEqual(precious.read_bytes(), b"not the app's")
        self.assertTrue(app.is_running())


if __name__ == "__main__":
    unittest.main()
