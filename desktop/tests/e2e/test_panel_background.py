"""What the panel shows where its page paints no colour of its own: a page without a background
is white like in any browser, at the first show and later ones; a panel shown while its page is
still loading shows at once, never black, and the page paints into it when it comes; a reload
shows the page's colour until the page paints."""

import os
import time
import unittest

from harness import Session, StandinServer, colour_distance, poll, wait_until
from harness.dashboard import BACKGROUND, HEADER, dashboard_html
from harness.desktop_colour import paint_desktop
from harness.frames import FrameRecorder
from harness.limits import (
    CHANGE_TIMEOUT_SECONDS,
    DASHBOARD_COLOUR_TOLERANCE,
    PAINT_TIMEOUT_SECONDS,
    START_TIMEOUT_SECONDS,
)
from harness.tray import Tray

DASHBOARD_PATH = "/kestrane?app=1"
COMPACT_SIZE = (440, 760)
MARGIN = 12
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
# A desktop colour no page or panel here uses, so that a black panel cannot pass for the desktop.
DESKTOP = (0x6A, 0x2C, 0x8E)
TEXT_DARKNESS = 100
# A frame counts as black when this share of its sampled pixels is.
BLACK_SHARE = 0.1
SAMPLE_STEP = 8
# A page that sets no background colour, as some dashboards' error pages are.
PLAIN_PAGE = "<!doctype html><h1>Living room</h1><p>21.5 °C</p>"
# A script in the dashboard's head: held unanswered, it keeps the page from painting.
LATE_SCRIPT = "/late.js"
# WebKit drops its picture of a page hidden for 10 s.
LONG_HIDE_SECONDS = 11
# The tray menu's entries (separators not counted).
RELOAD = 1


def samples(picture):
    return [picture.pixel(x, y) for y in range(0, picture.height, SAMPLE_STEP)
            for x in range(0, picture.width, SAMPLE_STEP)]


def share_near(picture, colour):
    pixels = samples(picture)
    near = sum(colour_distance(pixel, colour) <= DASHBOARD_COLOUR_TOLERANCE for pixel in pixels)
    return near / len(pixels)


def plain_page_problems(picture):
    """White where the page has no text, with its dark heading at the top."""
    problems = []
    lower = picture.crop(0, picture.height // 2, picture.width, picture.height // 2)
    if share_near(lower, WHITE) < 1:
        problems.append(f"the empty lower half is not white: {lower.pixel(lower.width // 2, 10)}")
    heading = picture.crop(0, 0, picture.width, 80)
    if not any(sum(pixel) < TEXT_DARKNESS for pixel in samples(heading)):
        problems.append("no dark heading at the top")
    return problems


def is_plain(picture, colour):
    """All of one colour, exactly: the dashboard's background is close to white and to the
    toolkit's grey."""
    return all(colour_distance(pixel, colour) <= 2 for pixel in samples(picture))


def shows_dashboard(picture):
    """The dashboard's blue header runs across the top of the panel."""
    return all(colour_distance(picture.pixel(x, 4), HEADER) <= DASHBOARD_COLOUR_TOLERANCE
               for x in (4, picture.width // 2, picture.width - 40))


class PanelBackgroundTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def start_app(self, server):
        self.session.settings.write({"server": server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)

    def panel_place(self):
        """Where the compact panel shows above the bottom tray: (x, y, width, height)."""
        left, top, width, height = self.x11.workarea()
        return (left + width - COMPACT_SIZE[0] - MARGIN, top + height - COMPACT_SIZE[1] - MARGIN,
                *COMPACT_SIZE)

    def test_a_page_without_a_background_is_white_at_every_show(self):
        server = self.enterContext(StandinServer(PLAIN_PAGE))
        self.start_app(server)
        for show in (1, 2, 3):
            with self.subTest(show=show):
                self.tray.click()
                panel = self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
                problems = []

                def white():
                    geometry = self.x11.geometry(panel)
                    screen = self.session.screenshot(f"show-{show}")
                    problems[:] = plain_page_problems(
                        screen.crop(geometry.x, geometry.y, geometry.width, geometry.height))
                    return not problems

                wait_until(white, PAINT_TIMEOUT_SECONDS, 0.25,
                           lambda: f"show-{show}.png: {'; '.join(problems)}")
                self.tray.click()
                wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                           message="the panel still shows after a click on the icon")

    def test_a_click_while_the_dashboard_loads_shows_the_panel_at_once_never_black(self):
        paint_desktop(self.session.display, DESKTOP)
        server = self.enterContext(StandinServer(dashboard_html()))
        server.hold("/kestrane")
        self.start_app(server)  # the dashboard was asked for and has no answer yet

        with FrameRecorder(self.session.display, self.panel_place()) as recorder:
            self.tray.click()
            self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
            wait_until(lambda: recorder.frames and share_near(recorder.frames[-1].image,
                                                              DESKTOP) == 0,
                       CHANGE_TIMEOUT_SECONDS, message="the mapped panel does not show")
            before_the_answer = len(recorder.frames)
            server.release("/kestrane")
            wait_until(lambda: shows_dashboard(recorder.frames[-1].image), PAINT_TIMEOUT_SECONDS,
                       message="the dashboard did not paint into the panel")
            poll(lambda: False, 0.5)

        folder = self.save_frames(recorder, "frames")
        black = [index for index, frame in enumerate(recorder.frames)
                 if share_near(frame.image, BLACK) >= BLACK_SHARE]
        self.assertEqual(black, [], f"black frames; see {folder}")

        # Before the page tells its colour: the canvas of a page without one ("neutral").
        looks = [look(frame.image, whole, {"neutral": WHITE, "page background": BACKGROUND})
                 for frame in recorder.frames]
        self.assertNotIn("other", looks, f"frames {looks}; see {folder}")
        self.assertFalse(shows_dashboard(recorder.frames[before_the_answer - 1].image),
                         "the dashboard showed before it was answered")

    def test_a_reload_shows_the_dashboards_colour_until_the_dashboard_paints(self):
        """The tray menu's Reload shows the hidden panel while the page loads again. Hidden
        long enough, the web view has no picture of the page that went, and the page that
        comes is held from painting (a script in its head unanswered): until it paints, the
        panel shows the dashboard's colour, never the engine's white."""
        paint_desktop(self.session.display, DESKTOP)
        server = self.enterContext(StandinServer(dashboard_html().replace(
            "</head>", f'<script src="{LATE_SCRIPT}"></script></head>')))
        server.serve(LATE_SCRIPT, "document.documentElement.dataset.late = 1;", "text/javascript")
        self.start_app(server)
        self.tray.click()
        panel = self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
        wait_until(lambda: shows_dashboard(self.panel_picture(panel)), PAINT_TIMEOUT_SECONDS,
                   0.25, "the dashboard did not paint at the first show")
        self.tray.click()
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows after a click on the icon")
        time.sleep(LONG_HIDE_SECONDS)  # nothing tells when WebKit drops its picture

        scripts = server.paths().count(LATE_SCRIPT)
        server.hold(LATE_SCRIPT)
        menu = self.tray.open_menu()
        with FrameRecorder(self.session.display, self.panel_place()) as recorder:
            menu.click_entry(RELOAD)
            self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
            wait_until(lambda: server.paths().count(LATE_SCRIPT) > scripts,
                       CHANGE_TIMEOUT_SECONDS, message="the reloaded page never asked its script")
            wait_until(lambda: recorder.frames and share_near(upper_half(
                recorder.frames[-1].image), DESKTOP) == 0, CHANGE_TIMEOUT_SECONDS,
                message="the shown panel does not show")
            before_the_answer = len(recorder.frames)
            server.release(LATE_SCRIPT)
            wait_until(lambda: shows_dashboard(recorder.frames[-1].image), PAINT_TIMEOUT_SECONDS,
                       message="the reloaded dashboard did not paint into the panel")
            poll(lambda: False, 0.5)

        folder = self.save_frames(recorder, "frames-reload")

        # The tray menu may still cover the lower corner as the panel shows.
        looks = [look(frame.image, upper_half, {"page background": BACKGROUND})
                 for frame in recorder.frames]
        self.assertNotIn("other", looks, f"frames {looks}; see {folder}")
        self.assertIn("page background", looks[:before_the_answer],
                      f"frames {looks}; see {folder}")

    def save_frames(self, recorder, name):
        """The recorded frames as numbered pictures in the session's artifacts; their folder."""
        folder = self.session.artifact_path(name)
        os.makedirs(folder, exist_ok=True)
        for index, frame in enumerate(recorder.frames):
            frame.image.save_png(os.path.join(folder, f"{index:03d}-{frame.seconds:.3f}s.png"))
        return folder

    def panel_picture(self, panel):
        geometry = self.x11.geometry(panel)
        return self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width, geometry.height)


def look(image, judged_part, plain_colours):
    """What a recorded frame shows: "desktop" or a plain colour's name (judged on that part of
    it), "dashboard", else "other"."""
    part = judged_part(image)
    if share_near(part, DESKTOP) == 1:
        return "desktop"
    if shows_dashboard(image):
        return "dashboard"
    return next((name for name, colour in plain_colours.items() if is_plain(part, colour)),
                "other")


def whole(picture):
    return picture


def upper_half(picture):
    return picture.crop(0, 0, picture.width, picture.height // 2)


if __name__ == "__main__":
    unittest.main()
