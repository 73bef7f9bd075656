"""A hostile client on the session bus: floods the app's StatusNotifierItem and its dbusmenu with
clicks, and times the next GetLayout, the call a panel makes before it shows the menu. Also
counts how often a window is mapped while that goes on (xev on the window)."""

import time

from gi.repository import Gio, GLib

from . import processes
from .status_notifier import ITEM_INTERFACE, MENU_INTERFACE, session_bus
from .waiting import wait_until


class BusFlooder:
    """Sends calls from a connection of its own, none waiting for its answer."""

    def __init__(self, session, bus_name, item_path, menu_path):
        self._connection = session_bus(session)
        self._bus_name = bus_name
        self._item_path = item_path
        self._menu_path = menu_path

    def _send(self, path, interface, method, parameters):
        # No callback: sent with NO_REPLY_EXPECTED, as fast as the bus takes them.
        self._connection.call(self._bus_name, path, interface, method, parameters, None,
                              Gio.DBusCallFlags.NONE, -1, None, None)

    def activations(self, count, seconds=0.0, point=(1900, 1070)):
        """count Activate calls, spread evenly over seconds (0: at once)."""
        self._spread(count, seconds,
                     lambda: self._send(self._item_path, ITEM_INTERFACE, "Activate",
                                        GLib.Variant("(ii)", point)))

    def menu_events(self, entry_id, count, seconds=0.0):
        """count "clicked" Events of one menu entry."""
        self._spread(count, seconds,
                     lambda: self._send(self._menu_path, MENU_INTERFACE, "Event",
                                        GLib.Variant("(isvu)", (entry_id, "clicked",
                                                                GLib.Variant("s", ""), 0))))

    def event_group(self, entry_id, count):
        """One EventGroup of count "clicked" events of one menu entry."""
        events = [(entry_id, "clicked", GLib.Variant("s", ""), 0)] * count
        self._send(self._menu_path, MENU_INTERFACE, "EventGroup",
                   GLib.Variant("(a(isvu))", (events,)))
        self._connection.flush_sync(None)

    def _spread(self, count, seconds, send):
        start = time.monotonic()
        for sent in range(count):
            if seconds and sent % 100 == 0:
                # Holds back only while ahead of the even spread.
                ahead = start + seconds * sent / count - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
            send()
        self._connection.flush_sync(None)


def timed_get_layout(session, bus_name, menu_path, timeout_seconds):
    """Seconds until a GetLayout from another connection (a panel's) is answered, and the
    number of entries in the answer. GLib.Error when there is no answer in time."""
    connection = session_bus(session)
    start = time.monotonic()
    reply = connection.call_sync(bus_name, menu_path, MENU_INTERFACE, "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])),
                                 GLib.VariantType.new("(u(ia{sv}av))"), Gio.DBusCallFlags.NONE,
                                 int(timeout_seconds * 1000), None)
    elapsed = time.monotonic() - start
    _, (_, _, children) = reply.unpack()
    return elapsed, len(children)


class MapCounter:
    """Counts the map and unmap events of one X window, seen by xev (line-buffered, so that each
    event is in its log as it comes)."""

    def __init__(self, session, window, timeout=10):
        self._log = session.artifact_path(f"xev-{window}.log")
        self._process = processes.spawn(
            ["stdbuf", "-oL", "xev", "-id", str(window), "-event", "structure", "-event",
             "property"], session.env, self._log)
        # xev says nothing of its start: a property set after it listens is the sign.
        wait_until(lambda: self._ping(session, window), timeout, 0.2,
                   message="xev never saw a property change")

    def _ping(self, session, window):
        session.x11.run("xprop", "-id", str(window), "-f", "_KESTRANE_TEST_PING", "8s", "-set",
                        "_KESTRANE_TEST_PING", "ping")
        return self._count("PropertyNotify") > 0

    def stop(self):
        processes.stop(self._process)

    def _count(self, event):
        with open(self._log, encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if line.startswith(event))

    def maps(self):
        return self._count("MapNotify")

    def unmaps(self):
        return self._count("UnmapNotify")
