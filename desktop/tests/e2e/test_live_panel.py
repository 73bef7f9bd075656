"""The panel with a live dashboard built on Home Assistant's own client library: whatever the
hide, what shows at the click is the present, never the past replayed; a hide is at once whatever
the page is doing; a show right after the load event shows no black or empty frame."""

import os
import time
import unittest

from harness import Session, StandinServer, colour_distance, poll, processes, wait_until
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems
from harness.desktop_colour import paint_desktop
from harness.frames import FrameRecorder
from harness.ha_client import HaServer, shown_change
from harness.limits import (CHANGE_TIMEOUT_SECONDS, DASHBOARD_COLOUR_TOLERANCE,
                            PAINT_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS)
from harness.tray import Tray

COMPACT_SIZE = (440, 760)
MARGIN = 12
# Long past the pause of a hidden page (5 s), with a backlog of well over a hundred changes.
LONG_HIDE_SECONDS = 20
PAUSE_TIMEOUT_SECONDS = 10
# Changes the server sends in the moment between reading its count and the click reaching the
# app (10 changes per second): a frame this far behind the click is still the present.
IN_FLIGHT_CHANGES = 3
BUSY_MS = 4000
BLACK = (0, 0, 0)
DESKTOP = (0x6A, 0x2C, 0x8E)
SAMPLE_STEP = 8
BLACK_SHARE = 0.1


def share_near(picture, colour):
    pixels = [picture.pixel(x, y) for y in range(0, picture.height, SAMPLE_STEP)
              for x in range(0, picture.width, SAMPLE_STEP)]
    return sum(colour_distance(p, colour) <= DASHBOARD_COLOUR_TOLERANCE for p in pixels) / len(
        pixels)


class LivePanelTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.x11 = self.session.x11

    def start(self, server):
        self.server = server
        self.session.settings.write({"server": server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        server.wait_for_request(LOADED_REPORT, START_TIMEOUT_SECONDS)

    def panel_place(self):
        left, top, width, height = self.x11.workarea()
        return (left + width - COMPACT_SIZE[0] - MARGIN, top + height - COMPACT_SIZE[1] - MARGIN,
                *COMPACT_SIZE)

    def show(self, way="tray"):
        if way == "tray":
            self.tray.click()
        else:
            self.x11.run("xdotool", "key", "ctrl+alt+h")
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def hide(self):
        self.tray.click()
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows after a click on the icon")

    def wait_current(self):
        """Waits until the shown page draws the server's latest change."""
        self.server.wait_until(
            lambda: self.server.shown and self.server.shown[-1].visible
            and self.server.shown[-1].seq >= self.server.seq - IN_FLIGHT_CHANGES,
            PAINT_TIMEOUT_SECONDS, "the shown page did not draw the present")

    def hide_for_long(self):
        self.hide()
        wait_until(lambda: [pid for pid in processes.web_processes(self.session)
                            if processes.is_stopped(pid)], PAUSE_TIMEOUT_SECONDS, 0.2,
                   "the hidden panel's web process was not paused")
        # A wait of the test's own: the hide's length is what the test is about.
        time.sleep(LONG_HIDE_SECONDS)

    def test_after_a_long_hide_the_page_shows_the_present_and_replays_nothing(self):
        server = self.enterContext(HaServer())
        self.start(server)
        self.show()
        self.wait_current()
        self.hide_for_long()

        clicked_at = time.monotonic()
        at_click = server.seq
        self.show()
        server.wait_until(lambda: any(pong.at > clicked_at for pong in server.page_pongs),
                          PAINT_TIMEOUT_SECONDS, "the page's ping at the show was not answered")
        self.wait_current()

        frames = server.shown_since(clicked_at)
        drawn = [frame.seq for frame in frames if frame.visible]
        self.assertTrue(drawn, "the shown page drew nothing")
        behind = [seq for seq in drawn if seq < at_click - IN_FLIGHT_CHANGES]
        self.assertEqual(behind, [], f"frames of the past after the click (change {at_click} "
                                     f"was sent before it); frames drawn: {drawn[:20]}")
        pong = next(pong for pong in server.page_pongs if pong.at > clicked_at)
        before_pong = [frame.seq for frame in frames if frame.visible and frame.at < pong.at]
        self.assertLessEqual(len(before_pong), 2,
                             f"the page drew {len(before_pong)} frames before its ping at the "
                             f"show was answered: {before_pong[:20]}")

    def test_every_frame_shown_after_a_long_hide_is_of_the_present(self):
        server = self.enterContext(HaServer())
        self.start(server)
        self.show()
        self.wait_current()
        # The tray icon's press comes before the click's release; the shortcut gives no warning.
        for way in ("tray", "shortcut"):
            with self.subTest(way=way):
                self.hide_for_long()
                with FrameRecorder(self.session.display, self.panel_place()) as recorder:
                    at_click = server.seq
                    self.show(way)
                    self.wait_current()
                    poll(lambda: False, 0.3)
                folder = self.session.artifact_path(f"frames-{way}")
                os.makedirs(folder, exist_ok=True)
                for index, frame in enumerate(recorder.frames):
                    frame.image.save_png(
                        os.path.join(folder, f"{index:03d}-{frame.seconds:.3f}s.png"))
                changes = [change for change in
                           (shown_change(frame.image) for frame in recorder.frames)
                           if change is not None]
                self.assertTrue(changes, f"no frame showed the dashboard's header; see {folder}")
                past = [change for change in changes if change < at_click - IN_FLIGHT_CHANGES]
                self.assertEqual(past, [], f"frames of the past on screen (change {at_click} was "
                                           f"sent before the {way} show); see {folder}")

    def test_a_hide_is_at_once_while_the_page_is_busy(self):
        server = self.enterContext(HaServer())
        self.start(server)
        self.show()
        self.wait_current()

        asked_at = time.monotonic()
        server.ask_busy(BUSY_MS)
        # The page is busy from the event's arrival on; its frames stop.
        poll(lambda: False, 0.5)
        self.tray.click()
        hidden = wait_until(lambda: not self.app.panel_windows() and time.monotonic(),
                            BUSY_MS / 1000 + CHANGE_TIMEOUT_SECONDS, 0.02,
                            "the panel still shows after a click on the icon")
        server.wait_until(lambda: any(at > asked_at for at in server.busy_over),
                          BUSY_MS / 1000 + CHANGE_TIMEOUT_SECONDS, "the busy page never ended")
        busy_over = next(at for at in server.busy_over if at > asked_at)
        self.assertLess(hidden, busy_over,
                        "the panel unmapped only once the page's long task had ended")

    def test_a_first_show_soon_after_the_load_event_shows_no_black_or_empty_frame(self):
        # Right after the load event the page is still being prepared off screen; two seconds
        # after it, it waits in its realized, hidden window.
        for delay in (0.0, 2.0):
            with self.subTest(delay=delay):
                self.first_show_frames_after_load(delay)

    def first_show_frames_after_load(self, delay):
        session = self.enterContext(Session(f"{self.id()}-{delay:g}"))
        paint_desktop(session.display, DESKTOP)
        server = self.enterContext(StandinServer(dashboard_html()))
        session.settings.write({"server": server.url})
        app = session.start_app()
        tray = Tray(session, app)
        tray.wait_for_icon(START_TIMEOUT_SECONDS)
        self.x11 = session.x11
        with FrameRecorder(session.display, self.panel_place()) as recorder:
            loaded = server.wait_for_request(LOADED_REPORT, START_TIMEOUT_SECONDS)
            # The click comes this long after the load event: the moment is what is tested.
            time.sleep(max(0.0, loaded.at + delay - time.monotonic()))
            tray.click()
            app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)
            wait_until(lambda: recorder.frames and not dashboard_problems(
                recorder.frames[-1].image), PAINT_TIMEOUT_SECONDS,
                message="the dashboard did not show")
            poll(lambda: False, 0.3)
        folder = session.artifact_path("frames")
        os.makedirs(folder, exist_ok=True)
        for index, frame in enumerate(recorder.frames):
            frame.image.save_png(os.path.join(folder, f"{index:03d}-{frame.seconds:.3f}s.png"))
        on_screen = [(index, frame) for index, frame in enumerate(recorder.frames)
                     if share_near(frame.image, DESKTOP) < 1]
        unfinished = [f"{index}: {'; '.join(dashboard_problems(frame.image))}"
                      for index, frame in on_screen
                      if share_near(frame.image, BLACK) >= BLACK_SHARE
                      or dashboard_problems(frame.image)]
        self.assertEqual(unfinished, [], f"frames without the dashboard; see {folder}")


if __name__ == "__main__":
    unittest.main()
