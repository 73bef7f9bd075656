"""The app's StatusNotifierItem and its dbusmenu, seen the way a tray panel sees them: through a
stand-in watcher on the session bus and calls on the item."""

import os
import sys
import time

from gi.repository import Gio, GLib

from . import processes
from .waiting import wait_until

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
WATCHER_SCRIPT = os.path.join(os.path.dirname(__file__), "standin_watcher.py")
CALL_TIMEOUT_MS = 5000
# The app drops a click from the bus that follows another of its kind within 300 ms.
CLICK_QUIET_SECONDS = 0.35


class StandinWatcher:
    """The watcher process; use as a context manager or call start() and stop()."""

    _runs = 0

    def __init__(self, session):
        self._session = session
        self._process = None
        self._log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc_info):
        self.stop()
        return False

    def start(self, timeout=10):
        StandinWatcher._runs += 1
        self._log = self._session.artifact_path(f"watcher-{StandinWatcher._runs}.log")
        self._process = processes.spawn([sys.executable, WATCHER_SCRIPT], self._session.env,
                                        self._log)
        wait_until(lambda: "ready" in self.lines(), timeout,
                   message=lambda: f"the stand-in watcher did not start: {self.text()}")
        return self

    def stop(self):
        if self._process:
            processes.stop(self._process)
            self._process = None

    def text(self):
        with open(self._log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def lines(self):
        return self.text().splitlines()

    def registrations(self):
        """(bus name, object path) of every registration, in order."""
        return [tuple(line.split()[1:3]) for line in self.lines() if line.startswith("registered ")]

    def wait_for_item(self, timeout, app=None):
        """The first registered item's (bus name, object path)."""
        return wait_until(
            lambda: next(iter(self.registrations()), None),
            timeout,
            message=lambda: f"no item registered: {self.text()}"
            + (f"; app stderr:\n{app.stderr_text()}" if app else ""),
        )


def session_bus(session):
    """A connection of the test's own to the session's bus."""
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(
        session.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)


class StatusNotifierClient:
    """Reads and clicks one registered item the way a panel does."""

    def __init__(self, connection, bus_name, path):
        self._connection = connection
        self.bus_name = bus_name
        self.path = path
        self._last_clicks = {}

    def _click(self, kind, path, interface, method, signature, args):
        """A click the way a user gives it: never sooner after one of its kind than the app
        takes them."""
        last = self._last_clicks.get(kind)
        if last is not None:
            wait_until(lambda: time.monotonic() - last >= CLICK_QUIET_SECONDS, 1, 0.02)
        self._call(path, interface, method, signature, args, None)
        self._last_clicks[kind] = time.monotonic()

    def _call(self, path, interface, method, signature, args, reply):
        result = self._connection.call_sync(
            self.bus_name, path, interface, method,
            GLib.Variant(signature, args) if signature else None,
            GLib.VariantType.new(reply) if reply else None,
            Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return result.unpack() if result is not None else None

    def properties(self):
        (values,) = self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                               (ITEM_INTERFACE,), "(a{sv})")
        return values

    def activate(self, x, y):
        self._click("Activate", self.path, ITEM_INTERFACE, "Activate", "(ii)", (x, y))

    def secondary_activate(self, x, y):
        self._click("SecondaryActivate", self.path, ITEM_INTERFACE, "SecondaryActivate", "(ii)",
                    (x, y))

    def context_menu(self, x, y):
        self._click("ContextMenu", self.path, ITEM_INTERFACE, "ContextMenu", "(ii)", (x, y))

    def menu_path(self):
        return self.properties()["Menu"]

    def menu_layout(self):
        """(revision, [(id, properties), ...]) of the menu's entries in order."""
        revision, (_, _, children) = self._call(self.menu_path(), MENU_INTERFACE, "GetLayout",
                                                "(iias)", (0, -1, []), "(u(ia{sv}av))")
        return revision, [(child[0], child[1]) for child in children]

    def menu_event(self, entry_id, event="clicked"):
        self._click(("Event", entry_id), self.menu_path(), MENU_INTERFACE, "Event", "(isvu)",
                    (entry_id, event, GLib.Variant("s", ""), 0))
