"""A stand-in for the desktop's settings portal on a session's bus, whose freedesktop appearance
"color-scheme" a test sets (0 no preference, 1 dark, 2 light) and switches while the app runs."""

import os
import select
import subprocess

from . import processes

PORTAL_ENV = "KESTRANE_SETTINGS_PORTAL"
READY_TIMEOUT_SECONDS = 10
NO_PREFERENCE, DARK, LIGHT = 0, 1, 2


class SettingsPortal:
    """Use as a context manager: `portal = self.enterContext(SettingsPortal(session, LIGHT))`."""

    def __init__(self, session, scheme, extra_args=()):
        path = os.environ.get(PORTAL_ENV)
        if not path:
            raise RuntimeError(f"set {PORTAL_ENV} to the built e2e_settings_portal program")
        with open(session.artifact_path("settings-portal.log"), "ab") as log:
            self._process = subprocess.Popen([path, str(scheme), *extra_args], env=session.env,
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=log)
        ready, _, _ = select.select([self._process.stdout], [], [], READY_TIMEOUT_SECONDS)
        if not ready or self._process.stdout.readline() != b"ready\n":
            self.close()
            raise RuntimeError("the stand-in settings portal did not take its bus name")

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
        return False

    def set_scheme(self, scheme):
        """Sets the scheme and emits SettingChanged."""
        self._send(str(scheme))

    def _send(self, line):
        self._process.stdin.write(f"{line}\n".encode())
        self._process.stdin.flush()

    def close(self):
        for stream in (self._process.stdin, self._process.stdout):
            stream.close()
        processes.stop(self._process)
