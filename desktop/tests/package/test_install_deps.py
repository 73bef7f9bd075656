"""scripts/install-deps.sh against stand-ins of dpkg-query and apt-get (nothing is installed):
which packages it counts as missing, and that it waits for a package manager that holds the
lock instead of failing."""

import fcntl
import json
import os
import subprocess
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")
SCRIPT = os.path.join(HERE, "..", "..", "..", "scripts", "install-deps.sh")
# What the lock test holds the lock for: longer than a lock-free script would ever wait.
LOCK_HELD_SECONDS = 20
RUN_TIMEOUT_SECONDS = 120
APT_WAITING = "Waiting for cache lock"

# dpkg's status of a package ("want flag state") and whether the script must count it as there.
STATUSES = [
    ("install ok installed", True),
    ("install ok triggers-pending", True),
    ("install ok triggers-awaited", True),
    ("hold ok installed", True),
    ("install ok half-configured", False),
    ("install ok unpacked", False),
    ("install ok half-installed", False),
    ("deinstall ok config-files", False),
    ("unknown ok not-installed", False),
    (None, False),  # dpkg has never heard of it
]
# Packages of the script's list, one for each status above.
PACKAGES = ["cmake", "ninja-build", "g++", "pkg-config", "libgtk-3-dev", "libwebkit2gtk-4.1-dev",
            "libcurl4-openssl-dev", "libsodium-dev", "xvfb", "openbox"]


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(tempfile.TemporaryDirectory(prefix="kestrane-deps-"))
        self.status_file = os.path.join(self.folder, "status.json")
        self.apt_log = os.path.join(self.folder, "apt.log")
        self.lock_path = os.path.join(self.folder, "lock-frontend")
        self.set_statuses({})
        self.env = {
            **os.environ,
            "PATH": STANDINS + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "KESTRANE_FAKE_DPKG_STATUS": self.status_file,
            "KESTRANE_FAKE_APT_LOG": self.apt_log,
            "KESTRANE_FAKE_APT_LOCK": self.lock_path,
        }

    def set_statuses(self, statuses):
        with open(self.status_file, "w", encoding="utf-8") as out:
            json.dump(statuses, out)

    def apt_calls(self):
        if not os.path.exists(self.apt_log):
            return []
        with open(self.apt_log, encoding="utf-8") as log:
            return [json.loads(line) for line in log]

    def installed(self):
        """The packages of every `apt-get install` call, in order."""
        names = []
        for call in self.apt_calls():
            if "install" in call:
                names += [a for a in call[call.index("install") + 1:] if not a.startswith("-")]
        return names

    def run_script(self, **env):
        return subprocess.run(["sh", SCRIPT], env={**self.env, **env}, capture_output=True,
                              text=True, timeout=RUN_TIMEOUT_SECONDS, check=False)

    def test_configured_packages_count_as_installed_whatever_their_triggers(self):
        present = [status for status, there in STATUSES if there]
        self.set_statuses(dict(zip(PACKAGES, present)))
        result = self.run_script()

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.apt_calls(), [])
        self.assertEqual((result.stdout, result.stderr), ("", ""))

    def test_only_packages_not_configured_are_installed(self):
        self.set_statuses(dict(zip(PACKAGES, (status for status, _ in STATUSES))))
        result = self.run_script()

        self.assertEqual(result.returncode, 0, result.stderr)
        wanted = [name for name, (_, there) in zip(PACKAGES, STATUSES) if not there]
        self.assertEqual(self.installed(), wanted, self.apt_calls())

    def test_a_failed_list_update_still_installs(self):
        self.set_statuses({"xvfb": None})
        result = self.run_script(KESTRANE_FAKE_APT_FAIL="update")

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.installed(), ["xvfb"])
        self.assertIn("apt-get update failed", result.stderr)

    def test_it_waits_for_the_lock_another_package_manager_holds(self):
        self.set_statuses({"xvfb": None, "openbox": "install ok unpacked"})
        with open(self.lock_path, "a") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            script = subprocess.Popen(["sh", SCRIPT], env=self.env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            self.addCleanup(script.kill)
            lines = []
            for line in script.stderr:
                lines.append(line)
                if APT_WAITING in line:
                    break
            self.assertIn(APT_WAITING, "".join(lines), "apt-get never waited for the lock")
            # The other package manager goes on holding the lock for a while, as a long
            # unattended upgrade would, while the script waits.
            release = threading.Timer(LOCK_HELD_SECONDS, fcntl.lockf, (lock, fcntl.LOCK_UN))
            release.start()
            self.addCleanup(release.cancel)
            stdout, rest = script.communicate(timeout=RUN_TIMEOUT_SECONDS)
        stderr = "".join(lines) + rest

        self.assertEqual(script.returncode, 0, stderr)
        self.assertEqual(self.installed(), ["xvfb", "openbox"])
        self.assertIn("waiting up to", "".join(lines), "no line says that the script waits")
        for call in self.apt_calls():
            self.assertIn("DPkg::Lock::Timeout=600", call)


if __name__ == "__main__":
    unittest.main()
