"""Times a cold start: when a window maps, and the first frame of it that shows the finished page."""

import queue
import statistics
import threading
import time
from collections import namedtuple

from harness.waiting import WaitTimeout, poll

WINDOW_POLL_SECONDS = 0.01
# At most one frame per 60 Hz refresh, so the captures themselves do not crowd the X server.
FRAME_PERIOD_SECONDS = 1 / 60

StartTiming = namedtuple("StartTiming", "window mapped_s painted_s frame_interval_s")


class _FrameGrabber:
    """Captures one window back to back on a thread, each frame stamped when its capture ended.

    Grabbing apart from checking keeps the time resolution at one capture, however long the
    check of a frame takes.
    """

    def __init__(self, grab, window):
        self._grab = grab
        self._window = window
        self.frames = queue.Queue()
        self.stamps = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc_info):
        self._stop.set()
        self._thread.join()
        return False

    def _run(self):
        while not self._stop.is_set():
            began = time.monotonic()
            image = self._grab(self._window)
            if image is not None:
                stamp = time.monotonic()
                self.stamps.append(stamp)
                self.frames.put((stamp, image))
            # Also when the window is between its map and its first expose and cannot be read.
            time.sleep(max(0.0, began + FRAME_PERIOD_SECONDS - time.monotonic()))

    def interval(self):
        gaps = [later - earlier for earlier, later in zip(self.stamps, self.stamps[1:])]
        return statistics.median(gaps) if gaps else None


def time_start(grab, started_at, find_window, problems_of, timeout, shot_path):
    """Seconds from started_at (time.monotonic()) to the window mapped and to the page painted.

    grab(window) returns what the window shows (None when unreadable); find_window returns the
    mapped window's id or None; problems_of(frame) tells what the frame lacks of the finished
    page (empty when it shows it). The first frame that shows the page is saved as a PNG at
    shot_path, or the last one seen when none does within timeout seconds.
    """
    deadline = started_at + timeout
    window = poll(find_window, max(0.0, deadline - time.monotonic()), WINDOW_POLL_SECONDS)
    if not window:
        raise WaitTimeout(f"no window mapped within {timeout:g} s")
    mapped_at = time.monotonic()
    last_frame, problems = None, ["no frame captured"]
    with _FrameGrabber(grab, window) as grabber:
        while time.monotonic() < deadline:
            try:
                stamp, frame = grabber.frames.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            last_frame = frame
            problems = problems_of(frame)
            if not problems:
                frame.save_png(shot_path)
                return StartTiming(
                    window, mapped_at - started_at, stamp - started_at, grabber.interval()
                )
    if last_frame:
        last_frame.save_png(shot_path)
    raise WaitTimeout(
        f"no finished page within {timeout:g} s (last frame {shot_path}): {'; '.join(problems)}"
    )
