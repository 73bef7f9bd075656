"""The settings page's script and look, run in the web engine the app ships: the
kestrane-desktop-test-pages build serves a test page that loads the real settings page into
frames with a bridge of its own, checks what it shows and sends, and reports to the stand-in
server. The keyboard part uses real key presses into the panel."""

import contextlib
import json
import os
import unittest
from unittest import mock

from harness import Session, StandinServer, wait_until
from harness.limits import SLOW_STEP_TIMEOUT_SECONDS

TEST_PAGE = "kestrane://kestrane.invalid/settings_page_test.html"
DASHBOARD = f"<!doctype html><script>location.replace('{TEST_PAGE}')</script>"


class SettingsPageTest(unittest.TestCase):
    def test_settings_page_in_the_web_engine(self):
        with contextlib.ExitStack() as stack:
            stack.enter_context(mock.patch.dict(
                os.environ, {"KESTRANE_BINARY": os.environ["KESTRANE_TEST_PAGES_BINARY"]}))
            session = stack.enter_context(Session(self.id()))
            server = stack.enter_context(StandinServer(dashboard_html=DASHBOARD))
            session.settings.write({"server": server.url})
            app = session.start_app()
            server.wait_for_request("/show-panel", SLOW_STEP_TIMEOUT_SECONDS)
            session.start_app()  # a second launch shows the panel, focused
            panel = app.wait_for_panel(SLOW_STEP_TIMEOUT_SECONDS)
            server.wait_for_request("/press-keys", SLOW_STEP_TIMEOUT_SECONDS)
            wait_until(lambda: session.x11.focused_window() == panel, SLOW_STEP_TIMEOUT_SECONDS)
            session.x11.run("xdotool", "key", "--delay", "100", "Tab", "Right")
            report = server.wait_for_request("/report", SLOW_STEP_TIMEOUT_SECONDS)
            body = json.loads(report.body)
            session.screenshot("after-keys")
        print("engine facts:", json.dumps(body["facts"]))
        self.assertNotIn("error", body, body.get("error"))
        failed = [result for result in body["results"] if not result["ok"]]
        self.assertFalse(failed, json.dumps(failed, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    unittest.main()
