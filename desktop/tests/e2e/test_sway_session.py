"""The panel in a sway session: shown by swaybar's tray beside it, given the keys, hidden when a
native Wayland window takes the focus.

Sway maps the app's X windows itself (it centres floating ones whatever they ask) and XWayland
tells no work area, so the panel goes where the tray's click point says, above or below the bar.
"""

import unittest

from gi.repository import Gio, GLib

from harness import StandinServer, poll, wait_until
from harness.dashboard import dashboard_html
from harness.global_shortcuts_portal import ACCEPT, GlobalShortcutsPortal
from harness.limits import CHANGE_TIMEOUT_SECONDS, CONNECT_TIMEOUT_SECONDS, STEP_TIMEOUT_SECONDS
from harness.status_notifier import StatusNotifierClient, session_bus
from harness.sway import NATIVE_CLIENT_TITLE, WATCHER_NAME, SwaySession

PANEL_TITLE = "Kestrane"
PANEL_SIZE = (440, 760)
MARGIN = 12
# A tray click this soon after the panel lost the focus does nothing; a user's comes later.
TOGGLE_GUARD_SECONDS = 0.5
# The page reports each key it receives to the stand-in server.
KEY_REPORTER = """<script>
addEventListener("keydown", (event) => fetch("/typed?" + encodeURIComponent(event.key)));
</script>"""
# A page that takes its time over a key: its handler waits for the server's answer to a request
# (sent synchronously) before it returns, as a heavy dashboard's handler may keep the page busy.
SLOW_KEY_PATH = "/slow-key"
SLOW_KEY_HANDLER = """<script>
addEventListener("keydown", (event) => {
  if (event.key !== "s") return;
  const request = new XMLHttpRequest();
  request.open("GET", "%s?" + event.key, false);
  request.send();
  fetch("%s-done");
});
</script>""" % (SLOW_KEY_PATH, SLOW_KEY_PATH)


def registered_item(session, connection):
    """swaybar's watcher's first registered item as a client, once the app has registered."""

    def items():
        reply = connection.call_sync(
            WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", (WATCHER_NAME, "RegisteredStatusNotifierItems")),
            GLib.VariantType.new("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    item = wait_until(lambda: next(iter(items()), None), STEP_TIMEOUT_SECONDS,
                      message="swaybar's watcher lists no item")
    bus_name, _, path = item.partition("/")
    return StatusNotifierClient(connection, bus_name, "/" + path)


class SwaySessionCase(unittest.TestCase):
    """The app paired with the stand-in dashboard in a sway session, a native window focused."""

    BAR = "bottom"
    WITH_PORTAL = False
    # False: the first start, no server stored yet.
    PAIRED = True

    EXTRA_HTML = KEY_REPORTER

    def setUp(self):
        self.session = self.enterContext(SwaySession(self.id(), bar=self.BAR))
        # sway's own portal has no GlobalShortcuts; a desktop's that has them stands in for it.
        self.portal = (self.enterContext(GlobalShortcutsPortal(self.session, ACCEPT))
                       if self.WITH_PORTAL else None)
        self.server = self.enterContext(StandinServer(dashboard_html(extra_html=self.EXTRA_HTML)))
        if self.PAIRED:
            self.session.settings.write({"server": self.server.url})
        self.session.start_native_client()
        self.app = self.session.start_app()
        connection = session_bus(self.session)
        self.addCleanup(connection.close_sync, None)
        self.tray = registered_item(self.session, connection)
        if self.PAIRED:
            self.server.wait_for_request("/kestrane?app=1", CONNECT_TIMEOUT_SECONDS)

    def expected_corner(self):
        """Where the panel's top-left corner goes: against the right edge, beside the bar."""
        x, y, width, height = self.session.expected_workarea
        right = x + width - PANEL_SIZE[0] - MARGIN
        if self.BAR == "bottom":
            return right, y + height - PANEL_SIZE[1] - MARGIN
        return right, y + MARGIN

    def placed_panel(self):
        """The panel's node in sway's tree once it shows, focused, where the placement puts it:
        in the area sway leaves beside its bar.

        Sway maps it centred and moves it when the app asks, a moment later."""
        expected_x, expected_y = self.expected_corner()

        def placed():
            node = self.session.window_named(PANEL_TITLE)
            # Focused for sway, and for XWayland, which hands the keys on.
            if (not node or not node["focused"]
                    or self.session.x11.focused_window() != node["window"]):
                return None
            rect = node["rect"]
            at = (rect["x"], rect["y"], rect["width"], rect["height"]) == (
                expected_x, expected_y, *PANEL_SIZE)
            return at and node

        node = wait_until(
            placed, STEP_TIMEOUT_SECONDS,
            message=lambda: f"no focused panel {PANEL_SIZE} at {(expected_x, expected_y)} in "
            f"sway's tree: {[(n['name'], n['rect'], n['focused']) for n in self.session.windows()]}"
            f"; app stderr:\n{self.app.stderr_text()}")
        # XWayland says the same as sway: the page's input lands where the user sees it.
        rect = node["rect"]
        geometry = self.session.x11.geometry(node["window"])
        self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height),
                         (rect["x"], rect["y"], rect["width"], rect["height"]))
        return node

    def type_and_wait(self, key):
        self.session.type_text(key)
        self.server.wait_for_request(f"/typed?{key}", CHANGE_TIMEOUT_SECONDS)

    def hide_by_focusing_the_native_client(self):
        self.session.focus(NATIVE_CLIENT_TITLE)
        wait_until(lambda: self.session.window_named(PANEL_TITLE) is None, CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"the panel still shows: {self.session.windows()}")
        # It stays hidden; a click this soon after the hide would be the toggle's own.
        self.assertIsNone(
            poll(lambda: self.session.window_named(PANEL_TITLE), TOGGLE_GUARD_SECONDS),
            "the panel showed again after the focus went to the native client")



class SwayPanelTest(SwaySessionCase):
    def test_the_tray_shows_the_panel_beside_the_bar_and_focus_elsewhere_hides_it(self):
        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.type_and_wait("k")
        self.hide_by_focusing_the_native_client()

        # Every show is a new window to sway: placed again.
        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.type_and_wait("j")

    def test_a_second_launch_shows_the_panel_where_the_tray_put_it(self):
        # What sway's key binding for the shortcut does: `exec kestrane-desktop`.
        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.hide_by_focusing_the_native_client()
        second = self.session.start_app()
        self.assertEqual(second.wait_exit(STEP_TIMEOUT_SECONDS), 0, second.stderr_text())
        self.placed_panel()
        self.type_and_wait("m")


class SwaySlowPageKeyTest(SwaySessionCase):
    EXTRA_HTML = KEY_REPORTER + SLOW_KEY_HANDLER

    def test_a_key_the_page_still_handles_when_the_panel_hides_costs_no_later_key(self):
        self.server.hold(SLOW_KEY_PATH)
        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.session.type_text("s")
        # The page is inside its handler of the key; the panel hides before the page is done.
        self.server.wait_for_request(f"{SLOW_KEY_PATH}?s", CHANGE_TIMEOUT_SECONDS)
        self.hide_by_focusing_the_native_client()
        self.server.release(SLOW_KEY_PATH)
        self.server.wait_for_request(f"{SLOW_KEY_PATH}-done", CHANGE_TIMEOUT_SECONDS)

        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.type_and_wait("j")


class SwayPortalShortcutTest(SwaySessionCase):
    WITH_PORTAL = True

    def test_the_portal_shortcut_shows_the_panel_where_the_tray_put_it(self):
        self.portal.wait_for_bind(STEP_TIMEOUT_SECONDS)
        self.tray.activate(*self.session.tray_point())
        self.placed_panel()
        self.hide_by_focusing_the_native_client()
        self.portal.activate()
        self.placed_panel()
        self.type_and_wait("p")
        self.hide_by_focusing_the_native_client()


class SwayFirstStartTest(SwaySessionCase):
    PAIRED = False

    def test_the_setup_page_shows_at_the_corner_beside_the_bar(self):
        # No tray click has told where the icon is: the bottom right corner, above the bar.
        self.placed_panel()
        # The address typed into the setup page pairs the app with the server.
        self.session.type_text(self.server.url)
        self.session.press_key("Return")
        self.server.wait_for_request("/kestrane?app=1", CONNECT_TIMEOUT_SECONDS)


class SwayTopBarPanelTest(SwayPanelTest):
    BAR = "top"


if __name__ == "__main__":
    unittest.main()
