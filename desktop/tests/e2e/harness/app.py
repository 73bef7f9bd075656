"""One run of the kestrane-desktop binary inside a session."""

import os
import signal
import subprocess

from .processes import KILLED_EXIT_SECONDS, STOP_GRACE_SECONDS
from .waiting import WaitTimeout, wait_until

BINARY_ENV = "KESTRANE_BINARY"


def binary_path():
    path = os.environ.get(BINARY_ENV)
    if not path:
        raise RuntimeError(f"set {BINARY_ENV} to the built kestrane-desktop executable")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{BINARY_ENV}={path} is not an executable file")
    return path


class App:
    """The process, its captured output and its windows. Created by Session.start_app."""

    def __init__(self, session, args, env, log_stem, command=None):
        self.args = list(args)
        self._session = session
        self.binary = command[0] if command else binary_path()
        self.stdout_path = log_stem + ".stdout"
        self.stderr_path = log_stem + ".stderr"
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr:
            self._process = subprocess.Popen(
                [*(command or [self.binary]), *self.args],
                env=env,
                cwd=session.home,
                stdin=subprocess.DEVNULL,
                stdout=stdout,
                stderr=stderr,
                start_new_session=True,
            )
        self.pid = self._process.pid

    def __repr__(self):
        return f"<App pid={self.pid} args={self.args} returncode={self.returncode}>"

    @property
    def returncode(self):
        """The exit status, or None while running (a signal shows as its negative number)."""
        return self._process.poll()

    def is_running(self):
        return self.returncode is None

    def wait_exit(self, timeout):
        """Waits for the process to end and returns its status; WaitTimeout if it keeps running."""
        try:
            return self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(
                f"{self!r} still running after {timeout:g} s; stderr:\n{self.stderr_text()}"
            ) from None

    def terminate(self, grace=STOP_GRACE_SECONDS):
        """SIGTERM to the app's process group, SIGKILL after grace seconds; returns the status."""
        if self.returncode is None:
            self._signal_group(signal.SIGTERM)
            try:
                self._process.wait(grace)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self._process.wait(KILLED_EXIT_SECONDS)
        return self.returncode

    def _signal_group(self, sig):
        try:
            os.killpg(self.pid, sig)
        except ProcessLookupError:
            pass

    def stdout_text(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def panel_windows(self, visible_only=True):
        """This process's top-level windows titled "Kestrane"."""
        return self._session.x11.windows(visible_only=visible_only, pid=self.pid)

    def wait_for_panel(self, timeout):
        """The id of this process's panel once it is mapped."""
        windows = wait_until(
            self.panel_windows,
            timeout,
            0.1,
            lambda: f"no mapped Kestrane window from {self!r}; stderr:\n{self.stderr_text()}",
        )
        return windows[0]

    def wait_for_focused_panel(self, timeout):
        """The id of this process's panel once it is mapped, active and holds the input focus."""
        panel = self.wait_for_panel(timeout)
        x11 = self._session.x11
        wait_until(
            lambda: x11.active_window() == panel and x11.focused_window() == panel,
            timeout,
            message=lambda: f"active window {x11.active_window()}, input focus "
            f"{x11.focused_window()}; the panel is {panel}",
        )
        return panel
