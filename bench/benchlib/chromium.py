"""chromium --app=<url> in a session, as the web-app way to show the same page.

It runs with what a user would pass and nothing more: the page, the window size and a fresh
profile (and --no-sandbox, which chromium demands when run as root).
"""

import os
import shutil

from harness import processes

from . import process_tree

EXECUTABLE = "/usr/bin/chromium"
# Where the launcher script's programs live: the browser and its crash handlers.
PROGRAM_DIR = "/usr/lib/chromium"
WINDOW_SIZE = (440, 760)
# Chromium's own windows (a hidden leader, tooltips) are smaller than this.
SMALLEST_PAGE_WINDOW = 100


def is_installed():
    return os.access(EXECUTABLE, os.X_OK)


class Chromium:
    """One chromium process tree with a fresh, empty profile inside session.root."""

    def __init__(self, session, url, log_name, extra_arguments=()):
        """extra_arguments: flags a benchmark adds to what a user passes."""
        self._session = session
        self.profile_dir = os.path.join(session.root, "chromium-profile")
        os.makedirs(self.profile_dir)
        argv = [
            EXECUTABLE,
            f"--app={url}",
            f"--window-size={WINDOW_SIZE[0]},{WINDOW_SIZE[1]}",
            # A fresh profile: what a first start of a user's web app costs.
            f"--user-data-dir={self.profile_dir}",
            *extra_arguments,
        ]
        # Only what running as root requires.
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        self._process = processes.spawn(argv, session.env, session.artifact_path(log_name),
                                        cwd=session.home)
        self.pid = self._process.pid

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.stop()
        return False

    def pids(self):
        """The browser, its children, and the crash handlers that detach from it.

        The handlers keep their database in the session user's config folder. Chromium rewrites
        its environment block, so the session cannot find these by its marker.
        """
        detached = process_tree.pids_of_program_mentioning(PROGRAM_DIR, self._session.root)
        return process_tree.with_descendants([self.pid, *sorted(detached)])

    def page_window(self):
        """The largest mapped window of the browser process, or None."""
        output = self._session.x11.run(
            "xdotool", "search", "--onlyvisible", "--pid", str(self.pid), check=False
        )
        best, best_area = None, 0
        for window in (int(line) for line in output.split() if line.isdigit()):
            try:
                geometry = self._session.x11.geometry(window)
            except RuntimeError:
                continue
            area = geometry.width * geometry.height
            if geometry.viewable and min(geometry.width, geometry.height) >= SMALLEST_PAGE_WINDOW:
                if area > best_area:
                    best, best_area = window, area
        return best

    def stop(self):
        leftovers = self.pids()
        processes.stop(self._process)
        processes.kill_pids([pid for pid in leftovers if processes.is_alive(pid)])
        shutil.rmtree(self.profile_dir, ignore_errors=True)
