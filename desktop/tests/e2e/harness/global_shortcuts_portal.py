"""A stand-in for the desktop portal's GlobalShortcuts on a session's bus (served by the stand-in
settings portal's program, which owns the portal's name, so the two coexist): it records the
sessions and bindings the app asks for, answers a binding as told (accept, accept with keys the
user chose, refuse) and emits Activated, Deactivated and ShortcutsChanged on demand."""

import queue
import threading
import time

from .settings_portal import NO_PREFERENCE, SettingsPortal

ACCEPT = "accept"
REFUSE = "refuse"


def user_chose(trigger):
    """The answer of a desktop where the user picked other keys, described as `trigger`."""
    return f"trigger:{trigger}"


class GlobalShortcutsPortal(SettingsPortal):
    """`portal = self.enterContext(GlobalShortcutsPortal(session, ACCEPT))`, before the app starts."""

    def __init__(self, session, answer=ACCEPT, scheme=NO_PREFERENCE):
        super().__init__(session, scheme, [f"--global-shortcuts={answer}"])
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._process.stdout:
            self._lines.put(line.decode(errors="replace").rstrip("\n"))

    def wait_for(self, word, timeout):
        """The next line of the stand-in that starts with `word` ("session", "bind", "closed"),
        without that word; earlier lines of other kinds are passed over."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the stand-in portal saw no {word!r} in {timeout} s") from None
            kind, _, rest = line.partition(" ")
            if kind == word:
                return rest

    def wait_for_bind(self, timeout):
        """(id, preferred trigger, description) of the next BindShortcuts."""
        shortcut_id, preferred, description = self.wait_for("bind", timeout).split("\t")
        return shortcut_id, preferred, description

    def activate(self):
        """Activated, then Deactivated: a press and release of the bound keys."""
        self._send("activate")
        self._send("deactivate")

    def close(self):
        # The stand-in ends when its input does, and its output with it.
        self._process.stdin.close()
        self._reader.join()
        super().close()

    def change_trigger(self, trigger):
        """The user picked other keys in the desktop's settings: ShortcutsChanged."""
        self._send(f"changed {trigger}")
