"""A stand-in org.kde.StatusNotifierWatcher: the part of a tray panel that items register with.

Run as a script with the session's environment: it owns the watcher's name on the session bus,
prints "ready" once it does, then one line "registered <bus name> <object path>" for each item
that registers, and answers the watcher's properties. It exits on SIGTERM.
"""

import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, connection):
        self.connection = connection
        self.items = []
        node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
        connection.register_object(PATH, node.interfaces[0], self.method_call, self.get_property)

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An item names either its bus name or, like libappindicator, its object path.
            bus_name, object_path = (sender, service) if service.startswith("/") else (
                service, "/StatusNotifierItem")
            item = f"{bus_name}{object_path}"
            if item not in self.items:
                self.items.append(item)
            print(f"registered {bus_name} {object_path}", flush=True)
            connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION)
    watcher = Watcher(connection)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
