"""Ctrl+Alt+H through the desktop portal's GlobalShortcuts, where the portal (a stand-in on the
session bus) has it: what the app binds, the portal's activation toggling the panel without any
key reaching X, keys the user chose elsewhere showing in the settings page, and a refusal. Without
the interface the X grab serves, and it follows the keymap when the layout moves the key."""

import os
import re
import unittest
from urllib.parse import quote
from unittest import mock

from harness import Session, StandinServer, poll, wait_until
from harness.dashboard import dashboard_html
from harness.global_shortcuts_portal import ACCEPT, REFUSE, GlobalShortcutsPortal, user_chose
from harness.keyboard import held_by_another_client
from harness.limits import CHANGE_TIMEOUT_SECONDS, SLOW_STEP_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.tray import Tray

DASHBOARD_PATH = "/kestrane?app=1"
SHORTCUT_UNAVAILABLE = "shortcut CommandOrControl+Alt+H unavailable: "
STAYS_HIDDEN_SECONDS = 0.5
SETTINGS_SHORTCUT_PAGE = "kestrane://kestrane.invalid/settings_shortcut_test.html"


class ShortcutTestCase(unittest.TestCase):
    lang = "en_US.UTF-8"

    def setUp(self):
        self.session = self.enterContext(Session(self.id(), lang=self.lang))
        self.x11 = self.session.x11

    def start_app(self, portal_answer=None, server=None):
        """The app paired with a stand-in server (the stand-in dashboard unless a server is
        given); with the stand-in GlobalShortcuts portal when its answer to a binding is given."""
        self.portal = (self.enterContext(GlobalShortcutsPortal(self.session, portal_answer))
                       if portal_answer else None)
        self.server = server or self.enterContext(StandinServer(dashboard_html()))
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        Tray(self.session, self.app).wait_for_icon(START_TIMEOUT_SECONDS)
        self.server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)

    def wait_shown_focused(self):
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def wait_hidden(self):
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"the panel still shows; {self.app!r}")

    def assert_stays_hidden(self, why):
        shown = poll(self.app.panel_windows, STAYS_HIDDEN_SECONDS)
        self.assertFalse(shown, f"{why}: the panel mapped: {shown}")

    def assert_keys_toggle(self, keys="ctrl+alt+h"):
        self.x11.run("xdotool", "key", keys)
        self.wait_shown_focused()
        self.x11.run("xdotool", "key", keys)
        self.wait_hidden()

    def unavailable_lines(self):
        return re.findall(rf"^{re.escape(SHORTCUT_UNAVAILABLE)}.*$", self.app.stderr_text(), re.M)


class PortalShortcutTest(ShortcutTestCase):
    lang = "fr_FR.UTF-8"

    def test_the_bound_shortcut_toggles_the_panel_on_activation_and_x_keys_do_not(self):
        self.start_app(ACCEPT)
        self.assertEqual(self.portal.wait_for_bind(START_TIMEOUT_SECONDS),
                         ("open", "CTRL+ALT+h", "Ouvrir Kestrane"))
        # The portal has the keys now: the app's X grab is gone, or a desktop that grabs the keys
        # on X for the portal would see each press twice.
        wait_until(lambda: not held_by_another_client(self.session, "h"), CHANGE_TIMEOUT_SECONDS,
                   message="the app still grabs Ctrl+Alt+H on X")
        self.x11.run("xdotool", "key", "ctrl+alt+h")
        self.assert_stays_hidden("Ctrl+Alt+H typed on X")

        self.portal.activate()
        self.wait_shown_focused()
        self.portal.activate()
        self.wait_hidden()
        self.assertEqual(self.unavailable_lines(), [], self.app.stderr_text())

    def test_a_refused_binding_is_reported_and_the_x_grab_takes_over(self):
        self.start_app(REFUSE)
        self.portal.wait_for_bind(START_TIMEOUT_SECONDS)
        lines = wait_until(self.unavailable_lines, CHANGE_TIMEOUT_SECONDS,
                           message=lambda: f"no {SHORTCUT_UNAVAILABLE!r} line; stderr:\n"
                           f"{self.app.stderr_text()}")
        self.assertEqual(lines, [SHORTCUT_UNAVAILABLE + "the desktop refused the shortcut (answer 1)"])
        wait_until(lambda: held_by_another_client(self.session, "h"), CHANGE_TIMEOUT_SECONDS,
                   message="the app did not grab Ctrl+Alt+H on X again")
        self.assert_keys_toggle()
        self.assertEqual(len(self.unavailable_lines()), 1, self.app.stderr_text())
        self.portal.wait_for("closed", CHANGE_TIMEOUT_SECONDS)


class ChosenKeysTest(ShortcutTestCase):
    def test_keys_the_user_chose_show_in_the_settings_page(self):
        self.enterContext(mock.patch.dict(
            os.environ, {"KESTRANE_BINARY": os.environ["KESTRANE_TEST_PAGES_BINARY"]}))
        chosen, changed = "Meta+Shift+K", "Ctrl+Alt+J"
        server = self.enterContext(StandinServer(
            "<!doctype html><script>location.replace("
            f"'{SETTINGS_SHORTCUT_PAGE}?wanted={quote(chosen)},{quote(changed)}')</script>"))
        # The page asks for each round before the desktop has told the app; the answer waits.
        for path in ("/go-1", "/go-2"):
            server.hold(path)
            server.serve(path, "", "text/plain")
        self.start_app(user_chose(chosen), server)
        self.portal.wait_for_bind(START_TIMEOUT_SECONDS)
        # A hidden panel's page is paused after a while: a second launch shows it.
        self.session.start_app()
        self.wait_shown_focused()
        server.release("/go-1")
        first = server.wait_for_request("/report?round=1", SLOW_STEP_TIMEOUT_SECONDS)
        self.assertEqual(first.body.decode(), chosen)

        self.portal.change_trigger(changed)
        server.release("/go-2")
        second = server.wait_for_request("/report?round=2", SLOW_STEP_TIMEOUT_SECONDS)
        self.assertEqual(second.body.decode(), changed)


class XGrabTest(ShortcutTestCase):
    """The plain test session's portal has no GlobalShortcuts: the X grab serves."""

    def test_the_grab_follows_the_keymap_when_the_layout_moves_h(self):
        self.start_app()
        # Dvorak puts H on the key that types J in the US layout, and D on US H's key.
        for layout, old_key in (("us", None), ("us -variant dvorak", "ctrl+alt+d"),
                                ("us", "ctrl+alt+j")):
            with self.subTest(layout):
                self.x11.run("setxkbmap", *layout.split())
                wait_until(lambda: held_by_another_client(self.session, "h"),
                           CHANGE_TIMEOUT_SECONDS,
                           message=f"no grab of the key that types H in {layout}")
                self.assert_keys_toggle()
                if old_key:
                    self.x11.run("xdotool", "key", old_key)
                    self.assert_stays_hidden(f"{old_key}, the key H had before")
        self.assertEqual(self.unavailable_lines(), [], self.app.stderr_text())


if __name__ == "__main__":
    unittest.main()
