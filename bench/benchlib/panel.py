"""A paired app showing the stand-in dashboard in its panel, and timed shows and hides of it."""

import time

from harness import StandinServer, wait_until
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems

from .tray import icon_centre
from .xprobe import NEW_WINDOW, click_at, key_chord

START_TIMEOUT_SECONDS = 30
ANSWER_TIMEOUT_SECONDS = 2.0
FOCUS_TIMEOUT_SECONDS = 2.0
# Focus loss starts a 300 ms guard in which a click does nothing; input stays further apart.
SMALLEST_GAP_SECONDS = 0.35
SHORTCUT = ("Control_L", "Alt_L", "h")
TRAY, KEYS = "tray click", "Ctrl+Alt+H"


def has_content(image):
    return not dashboard_problems(image)


class DashboardServer(StandinServer):
    """The stand-in server with the stand-in dashboard (and its timers) at /kestrane."""

    def __init__(self, cards=80):
        super().__init__(dashboard_html(cards))
        self.arrivals = {}

    def _record(self, request):
        self.arrivals.setdefault(request.path, time.monotonic())
        super()._record(request)

    def loaded_after(self, started_at, timeout=START_TIMEOUT_SECONDS):
        """Seconds from started_at to the dashboard's load report."""
        self.wait_for_request(LOADED_REPORT, timeout)
        return self.arrivals[LOADED_REPORT] - started_at


class PairedPanel:
    """The app of session paired with server, started; the panel hidden on the loaded dashboard.

    Shows and hides are timed by probe through the tray icon or the shortcut, at least gap
    seconds apart.
    """

    def __init__(self, session, server, probe, gap=SMALLEST_GAP_SECONDS):
        self._session = session
        self._probe = probe
        self._gap = gap
        session.settings.write({"server": server.url})
        self.started_at = time.monotonic()
        self.app = session.start_app()
        self.loaded_s = server.loaded_after(self.started_at)
        self.icon = wait_until(lambda: icon_centre(session.x11), START_TIMEOUT_SECONDS, 0.05,
                               "the app's icon did not dock in the tray")
        self.window = None
        self.frame = None
        self._last_input = time.monotonic()

    def _action(self, way):
        return click_at(self.icon) if way == TRAY else key_chord(*SHORTCUT)

    def _wait_for_gap(self):
        time.sleep(max(0.0, self._last_input + self._gap - time.monotonic()))
        self._last_input = time.monotonic()

    def _existing_window(self):
        windows = self.app.panel_windows(visible_only=False)
        return windows[0] if windows else None

    def show(self, way=TRAY):
        """The ShowTiming of showing the panel `way`, or None when it did not map."""
        self._wait_for_gap()
        window = self.window or self._existing_window() or NEW_WINDOW
        timing = self._probe.show(window, self._action(way), has_content, ANSWER_TIMEOUT_SECONDS,
                                  new_window=self._existing_window)
        self._last_input = time.monotonic()
        if timing:
            self.window = timing.window
            self.frame = timing.frame
        return timing

    def focused(self):
        return self.window is not None and self._session.x11.focused_window() == self.window

    def wait_for_focus(self):
        wait_until(self.focused, FOCUS_TIMEOUT_SECONDS, 0.005, "the shown panel took no focus")

    def hide(self, way=TRAY):
        """Seconds from the input to the panel unmapped, or None."""
        self._wait_for_gap()
        return self._probe.hide(self.window, self._action(way), ANSWER_TIMEOUT_SECONDS)

    def viewable(self):
        return self.window is not None and self._session.x11.geometry(self.window).viewable
