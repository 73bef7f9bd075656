"""The keyboard after the panel shows again: whichever way it was hidden and shown (tray icon,
Ctrl+Alt+H, Settings → Change server), keys go to the page at once, to the element that had the
focus, or to the page itself when none had it. No click first."""

import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.dashboard import dashboard_html
from harness.limits import CHANGE_TIMEOUT_SECONDS, CONNECT_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.tray import Tray
from harness.window_picture import wait_for_setup_page

DASHBOARD_PATH = "/kestrane?app=1"
KEY_TIMEOUT_SECONDS = 5
# A toggle this soon after the panel lost the focus does nothing; a user's second press comes later.
TOGGLE_GUARD_SECONDS = 0.5
SETTINGS_ENTRY = 2  # Open, Reload, Settings…, Quit
# A text field of the test's own, at a fixed place in the panel's lower left corner.
NOTE_PLACE = (110, 740)

# Reports every key the page gets with the element that has the focus, the note field's text,
# and where the page has scrolled to once a scroll has come to rest.
KEY_REPORTER = """
<input id="note" style="position: fixed; left: 10px; bottom: 5px; width: 200px; height: 30px">
<script>
addEventListener("keydown", event => {
  const at = document.activeElement;
  fetch(`/report?key=${event.key}&at=${at.id || at.tagName}`);
});
document.getElementById("note").addEventListener("input", event =>
  fetch(`/report?note=${event.target.value}`));
let resting;
addEventListener("scroll", () => {
  clearTimeout(resting);
  resting = setTimeout(() => fetch(`/report?scrolled=${Math.round(scrollY)}`), 150);
});
</script>
"""


class KeyboardAfterShowTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def start_app(self):
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)

    def press(self, *keys):
        self.x11.run("xdotool", "key", *keys)

    def type_text(self, text):
        self.x11.run("xdotool", "type", "--delay", "15", text)

    def toggle(self, way):
        if way == "tray":
            self.tray.click()
        else:
            self.press("ctrl+alt+h")

    def reshow(self, hide_by, show_by):
        """Hides the shown, focused panel one way and shows it again another."""
        self.toggle(hide_by)
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"the panel still shows after {hide_by}; {self.app!r}")
        shown = poll(self.app.panel_windows, TOGGLE_GUARD_SECONDS)
        self.assertFalse(shown, f"the panel mapped again after {hide_by}")
        self.toggle(show_by)
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def wait_for_report(self, server, prefix, what):
        return wait_until(
            lambda: next((path for path in server.paths()[self.seen:] if path.startswith(prefix)),
                         None),
            KEY_TIMEOUT_SECONDS,
            message=lambda: f"{what}; reports since: {server.paths()[self.seen:]}; "
            f"stderr:\n{self.app.stderr_text()}",
        )

    def test_typing_on_the_setup_page_after_a_show_and_after_change_server(self):
        self.start_app()
        panel = self.app.wait_for_focused_panel(START_TIMEOUT_SECONDS)
        wait_for_setup_page(self.session, panel, "setup-first-show", START_TIMEOUT_SECONDS)
        first = self.enterContext(StandinServer())
        second = self.enterContext(StandinServer())

        # Shown again with the field still focused: the address typed and Enter connect.
        panel = self.reshow("tray", "tray")
        self.type_text(f"127.0.0.1:{first.port}")
        self.press("Return")
        first.wait_for_request(DASHBOARD_PATH, CONNECT_TIMEOUT_SECONDS)
        wait_until(lambda: self.session.settings.read() == {"server": first.url},
                   CONNECT_TIMEOUT_SECONDS,
                   message=lambda: f"settings hold {self.session.settings.read_text()!r}")

        # Settings → Change server: the setup page with the stored address filled in.
        self.tray.open_menu().click_entry(SETTINGS_ENTRY)
        settings = wait_until(
            lambda: next(iter(self.x11.windows(name="^Kestrane Settings$", pid=self.app.pid)),
                         None),
            START_TIMEOUT_SECONDS, message="the settings window did not open")
        wait_until(lambda: self.x11.active_window() == settings, CHANGE_TIMEOUT_SECONDS)
        # The page reads the settings before it answers to keys: size, slider, switch, Change.
        self.x11.run("xdotool", "key", "--delay", "150", "Tab", "Tab", "Tab", "Tab", "space")
        panel = self.app.wait_for_focused_panel(START_TIMEOUT_SECONDS)
        wait_for_setup_page(self.session, panel, "setup-after-change", START_TIMEOUT_SECONDS)
        self.press("ctrl+a")
        self.type_text(f"127.0.0.1:{second.port}")
        self.press("Return")
        second.wait_for_request(DASHBOARD_PATH, CONNECT_TIMEOUT_SECONDS)
        wait_until(lambda: self.session.settings.read() == {"server": second.url},
                   CONNECT_TIMEOUT_SECONDS,
                   message=lambda: f"settings hold {self.session.settings.read_text()!r}")

    def test_keys_reach_the_dashboard_after_every_way_of_showing_it_again(self):
        server = self.enterContext(StandinServer(dashboard_html(extra_html=KEY_REPORTER)))
        self.session.settings.write({"server": server.url})
        self.start_app()
        server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        self.tray.click()
        self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

        # No element has the focus: the page itself takes the keys, and PageDown scrolls it.
        scrolled = 0
        for hide_by, show_by in (("tray", "tray"), ("keys", "keys"), ("tray", "keys"),
                                 ("keys", "tray")):
            with self.subTest(hidden_by=hide_by, shown_by=show_by):
                self.reshow(hide_by, show_by)
                self.seen = len(server.paths())
                self.press("Next")
                self.wait_for_report(server, "/report?key=PageDown&at=BODY",
                                     "the page did not get PageDown")
                report = self.wait_for_report(server, "/report?scrolled=", "the page did not scroll")
                now = int(report.split("=")[1])
                self.assertGreater(now, scrolled, "PageDown did not scroll the page further")
                scrolled = now

        # A field that has the focus keeps it through the hide and the show.
        panel = self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
        geometry = self.x11.geometry(panel)
        self.seen = len(server.paths())
        self.x11.run("xdotool", "mousemove", str(geometry.x + NOTE_PLACE[0]),
                     str(geometry.y + NOTE_PLACE[1]), "click", "1")
        self.type_text("a")
        self.wait_for_report(server, "/report?note=a", "the clicked field did not get the letter")
        for hide_by, show_by in (("tray", "tray"), ("keys", "keys")):
            with self.subTest("focused field", hidden_by=hide_by, shown_by=show_by):
                typed = "a" if hide_by == "tray" else "ab"
                self.reshow(hide_by, show_by)
                self.seen = len(server.paths())
                self.type_text("b")
                self.wait_for_report(server, f"/report?note={typed}b",
                                     "the field did not get the letter")


if __name__ == "__main__":
    unittest.main()
