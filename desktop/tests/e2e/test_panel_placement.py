"""Where the panel goes at each show, judged from the window's geometry on the X server: placed
anew beside the tray after the user dragged it by the setup page's strip, and sized for the
desktop's scale, whole (GDK_SCALE) or fractional (Xft.dpi), with the page laid out as wide as
on an unscaled desktop."""

import itertools
import math
import unittest

from harness import Session, StandinServer, wait_until
from harness.dashboard import dashboard_html
from harness.limits import STEP_TIMEOUT_SECONDS
from harness.tray import Tray
from harness.dashboard_page import dashboard_problems
from harness.window_picture import wait_for_setup_page, wait_for_window_picture

PANEL_SIZE = (440, 760)
# Beside tint2's bottom bar on the 1920 x 1080 screen: the work area's bottom right, 12 px in.
PLACE_ABOVE_BOTTOM_TRAY = (1468, 278)
# The setup page's drag strip is its top 28 CSS pixels.
STRIP_GRAB = (200, 14)
DRAG_BY = (-270, -90)
# The panel's size in logical pixels, and its margin to the work area's edges.
COMPACT = (440, 760)
MARGIN = 12
REFERENCE_DPI = 96
DASHBOARD_PATH = "/kestrane?app=1"
# The dashboard tells the stand-in server how wide the page is laid out, at load and at every
# resize (the panel is sized anew when it shows), and how large its drop-down's text is, in the
# page's pixels (the engine's default for controls: the page sets none).
REPORT_LAYOUT = """<script>
const reportWidth = () => fetch('/report?inner-width=' + innerWidth);
addEventListener('load', reportWidth);
addEventListener('resize', reportWidth);
addEventListener('load', () => fetch('/report?control-font=' +
    getComputedStyle(document.querySelector('select')).fontSize));
</script>"""
CONTROL_FONT_REPORT = "/report?control-font="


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
            wait_until(panel_follows, STEP_TIMEOUT_SECONDS,
                       message="the panel did not follow the drag")
        finally:
            self.x11.run("xdotool", "mouseup", "1")

    def test_every_show_after_a_drag_places_the_panel_beside_the_tray(self):
        ways_to_show_again = {
            "tray click": lambda app, tray: tray.click(),
            "second launch":
                lambda app, tray: self.session.start_app().wait_exit(STEP_TIMEOUT_SECONDS),
        }
        app = self.session.start_app()  # no server yet: the setup page shows, focused
        tray = Tray(self.session, app)
        tray.wait_for_icon(STEP_TIMEOUT_SECONDS)
        panel = app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS)
        wait_for_setup_page(self.session, panel, "setup-page", STEP_TIMEOUT_SECONDS)
        self.assertEqual(self.place(panel), (*PLACE_ABOVE_BOTTOM_TRAY, *PANEL_SIZE))

        for way, show_again in ways_to_show_again.items():
            with self.subTest(way):
                self.drag_by_the_strip(panel)
                tray.click()  # the focused panel hides
                wait_until(lambda: not app.panel_windows(), STEP_TIMEOUT_SECONDS,
                           message="the panel did not hide")
                show_again(app, tray)
                self.assertEqual(app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS), panel)
                wait_until(lambda: self.place(panel) == (*PLACE_ABOVE_BOTTOM_TRAY, *PANEL_SIZE),
                           STEP_TIMEOUT_SECONDS,
                           message=lambda: f"shown again at {self.place(panel)}")


def round_half_away(value):
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def placed_above_bottom_tray(workarea, scale):
    """The panel's (x, y, width, height) by the placement rule for an icon below the work area."""
    left, top, width, height = workarea
    margin = MARGIN * scale
    w = min(COMPACT[0] * scale, width - 2 * margin)
    h = min(COMPACT[1] * scale, height - 2 * margin)
    return tuple(round_half_away(value) for value in
                 (left + width - w - margin, top + height - h - margin, w, h))


class ScaledDesktopTest(unittest.TestCase):
    """The desktop's scale is the larger of GDK's whole-number scale and Xft.dpi over 96."""

    @classmethod
    def setUpClass(cls):
        cls.dashboard = dashboard_html(extra_html=REPORT_LAYOUT)

    def test_the_panel_is_sized_for_the_desktops_scale_and_the_page_keeps_its_width(self):
        # An unscaled desktop first: the size of the controls' text that the others keep.
        unscaled_control_font = self.check_scaled_desktop(1, REFERENCE_DPI)
        for gdk_scale, dpi in itertools.product((1, 2), (120, 144, 192)):
            with self.subTest(GDK_SCALE=gdk_scale, dpi=dpi):
                # The page's zoom scales the controls' text; it is not scaled once more.
                self.assertEqual(self.check_scaled_desktop(gdk_scale, dpi),
                                 unscaled_control_font)

    def check_scaled_desktop(self, gdk_scale, dpi):
        """Checks the panel's place and the page's width; returns the controls' text size."""
        name = f"{self.id()}-gdk{gdk_scale}-dpi{dpi}"
        with Session(name, env={"GDK_SCALE": str(gdk_scale)}) as session, \
                StandinServer(self.dashboard) as server:
            resources = session.artifact_path("Xresources")
            with open(resources, "w", encoding="utf-8") as file:
                file.write(f"Xft.dpi: {dpi}\n")
            session.x11.run("xrdb", "-merge", resources)
            session.settings.write({"server": server.url})
            app = session.start_app()
            tray = Tray(session, app)
            icon = session.x11.geometry(tray.wait_for_icon(STEP_TIMEOUT_SECONDS))
            server.wait_for_request(DASHBOARD_PATH, STEP_TIMEOUT_SECONDS)

            tray.click()
            panel = app.wait_for_focused_panel(STEP_TIMEOUT_SECONDS)
            workarea = session.x11.workarea()
            left, top, width, height = workarea
            self.assertGreaterEqual(icon.y + icon.height // 2, top + height, "tray not below")
            scale = max(gdk_scale, dpi / REFERENCE_DPI)
            expected = placed_above_bottom_tray(workarea, scale)

            def place():
                geometry = session.x11.geometry(panel)
                return (geometry.x, geometry.y, geometry.width, geometry.height)

            wait_until(lambda: place() == expected, STEP_TIMEOUT_SECONDS,
                       message=lambda: f"placed at {place()}, expected {expected}")
            server.wait_for_request(f"/report?inner-width={COMPACT[0]}", STEP_TIMEOUT_SECONDS)
            wait_for_window_picture(session, panel, "scaled-dashboard", dashboard_problems,
                                    STEP_TIMEOUT_SECONDS)
            report = server.wait_for_request(CONTROL_FONT_REPORT, STEP_TIMEOUT_SECONDS, prefix=True)
            return report.path[len(CONTROL_FONT_REPORT):]


if __name__ == "__main__":
    unittest.main()
