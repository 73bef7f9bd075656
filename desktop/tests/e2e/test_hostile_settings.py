"""Settings files that used to stop, hang or bloat kestrane-desktop at start: each must start
like a first start, with the setup page in the panel."""

import os
import unittest

from harness import Session
from harness.limits import PAINT_TIMEOUT_SECONDS, PANEL_TIMEOUT_SECONDS
from harness.window_picture import wait_for_setup_page



def deep_nesting(path):
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"x":' + "[" * 55000 + "]" * 55000 + "}")


def directory(path):
    os.mkdir(path)


def fifo(path):
    os.mkfifo(path)


def zero_device(path):
    os.symlink("/dev/zero", path)


def oversized(path):
    # A server the app would use, buried in a file far larger than any settings file.
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"server": "http://127.0.0.1:9", "x": "' + "a" * (2 << 20) + '"}')


class HostileSettingsTest(unittest.TestCase):
    def test_unusable_settings_files_start_like_a_first_start(self):
        session = self.enterContext(Session(self.id()))
        path = session.settings.path
        os.makedirs(os.path.dirname(path), exist_ok=True)
        for plant in (deep_nesting, directory, fifo, zero_device, oversized):
            with self.subTest(plant.__name__):
                plant(path)
                app = session.start_app()
                panel = app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
                wait_for_setup_page(session, panel, plant.__name__, PAINT_TIMEOUT_SECONDS)
                self.assertTrue(app.is_running(), app.stderr_text())
                app.terminate()
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                else:
                    os.unlink(path)


if __name__ == "__main__":
    unittest.main()
