"""Where the panel goes at each show, judged from the window's geometry on the X server: placed
anew beside the tray after the user dragged it by the setup page's strip."""

import itertools
import unittest

from harness import Session, wait_until
from harness.tray import Tray
from harness.window_picture import wait_for_setup_page

TIMEOUT_SECONDS = 15
PANEL_SIZE = (440, 760)
# Beside tint2's bottom bar on the 1920 x 1080 screen: the work area's bottom right, 12 px in.
PLACE_ABOVE_BOTTOM_TRAY = (1468, 278)
# The setup page's drag strip is its top 28 CSS pixels.
STRIP_GRAB = (200, 14)
DRAG_BY = (-270, -90)


class DraggedPanelTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def place(self, panel):
        geometry = self.x11.geometry(panel)
        return (geometry.x, geometry.y, geometry.width, geometry.height)

    def drag_by_the_strip(self, panel):
        """Presses on the strip and moves the pointer until the panel follows, then lets go."""
        start = self.place(panel)
        x, y = start[0] + STRIP_GRAB[0], start[1] + STRIP_GRAB[1]
        self.x11.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
        # The move starts once the page has told the app of the press; until then the pointer
        # goes back and forth, so that the move, once started, has motion to follow.
        targets = itertools.cycle([(x + DRAG_BY[0], y + DRAG_BY[1]),
                                   (x + DRAG_BY[0] + 10, y + DRAG_BY[1] + 10)])

        def panel_follows():
            self.x11.run("xdotool", "mousemove", *map(str, next(targets)))
            return self.place(panel)[:2] != start[:2]

        try:
            wait_until(panel_follows, TIMEOUT_SECONDS, message="the panel did not follow the drag")
        finally:
            self.x11.run("xdotool", "mouseup", "1")

    def test_every_show_after_a_drag_places_the_panel_beside_the_tray(self):
        ways_to_show_again = {
            "tray click": lambda app, tray: tray.click(),
            "second launch": lambda app, tray: self.session.start_app().wait_exit(TIMEOUT_SECONDS),
        }
        app = self.session.start_app()  # no server yet: the setup page shows, focused
        tray = Tray(self.session, app)
        tray.wait_for_icon(TIMEOUT_SECONDS)
        panel = app.wait_for_focused_panel(TIMEOUT_SECONDS)
        wait_for_setup_page(self.session, panel, "setup-page", TIMEOUT_SECONDS)
        self.assertEqual(self.place(panel), (*PLACE_ABOVE_BOTTOM_TRAY, *PANEL_SIZE))

        for way, show_again in ways_to_show_again.items():
            with self.subTest(way):
                self.drag_by_the_strip(panel)
                tray.click()  # the focused panel hides
                wait_until(lambda: not app.panel_windows(), TIMEOUT_SECONDS,
                           message="the panel did not hide")
                show_again(app, tray)
                self.assertEqual(app.wait_for_focused_panel(TIMEOUT_SECONDS), panel)
                wait_until(lambda: self.place(panel) == (*PLACE_ABOVE_BOTTOM_TRAY, *PANEL_SIZE),
                           TIMEOUT_SECONDS,
                           message=lambda: f"shown again at {self.place(panel)}")


if __name__ == "__main__":
    unittest.main()
