"""Light and dark as the desktop says: a stand-in settings portal on the session bus answers the
freedesktop appearance setting and switches it while the app runs; the settings page (both of
its looks, side by side in the panel of the test build) and the panel's own page follow, and
the colours they compute are those of the look's tokens. Pictures of each are kept."""

import contextlib
import json
import os
import unittest
from unittest import mock

from harness import Session, StandinServer, wait_until
from harness.limits import SLOW_STEP_TIMEOUT_SECONDS
from harness.settings_page import chosen_size_framed
from harness.settings_portal import DARK, LIGHT, SettingsPortal
from harness.tray import Tray

TEST_PAGE = "kestrane://kestrane.invalid/settings_look_test.html"
DASHBOARD = f"<!doctype html><script>location.replace('{TEST_PAGE}')</script>"
SETTINGS_ENTRY = 2
# Below the last section of the settings page, where only the page's canvas shows.
CANVAS_SPOT = (10, 810)
DARK_BELOW, LIGHT_ABOVE = 60, 200

TOKENS = {
    ("mac", False): {"--text": "rgba(0, 0, 0, 0.85)", "--text-2": "rgba(0, 0, 0, 0.5)",
                     "--group": "rgba(255, 255, 255, 0.55)", "--group-line": "rgba(0, 0, 0, 0.07)",
                     "--separator": "rgba(0, 0, 0, 0.08)", "--accent": "#007aff",
                     "--thumb-ring": "rgba(0, 0, 0, 0.12)", "--page": "transparent",
                     "--radius": "10px", "--size": "13px"},
    ("mac", True): {"--text": "rgba(255, 255, 255, 0.85)", "--text-2": "rgba(255, 255, 255, 0.5)",
                    "--group": "rgba(255, 255, 255, 0.045)",
                    "--group-line": "rgba(255, 255, 255, 0.07)",
                    "--separator": "rgba(255, 255, 255, 0.08)", "--accent": "#0a84ff",
                    "--thumb-ring": "rgba(255, 255, 255, 0.16)", "--page": "transparent",
                    "--radius": "10px", "--size": "13px"},
    ("windows", False): {"--text": "#1a1a1a", "--text-2": "#5d5d5d", "--group": "#fbfbfb",
                         "--group-line": "#e5e5e5", "--separator": "#ebebeb", "--accent": "#005fb8",
                         "--thumb-ring": "#d1d1d1", "--page": "#f3f3f3", "--radius": "6px",
                         "--size": "14px"},
    ("windows", True): {"--text": "#ffffff", "--text-2": "#c5c5c5", "--group": "#2b2b2b",
                        "--group-line": "#1d1d1d", "--separator": "#1d1d1d", "--accent": "#60cdff",
                        "--thumb-ring": "#454545", "--page": "#202020", "--radius": "6px",
                        "--size": "14px"},
}
# What the page computes from them: body text and background, a group's background and border,
# a caption's second line, the switch when on.
COMPUTED = {
    ("mac", False): {"body": ["rgba(0, 0, 0, 0.85)", "rgba(0, 0, 0, 0)", "13px"],
                     "group": ["rgba(255, 255, 255, 0.55)", "rgba(0, 0, 0, 0.07)"],
                     "hint": "rgba(0, 0, 0, 0.5)", "toggle": "rgb(0, 122, 255)"},
    ("mac", True): {"body": ["rgba(255, 255, 255, 0.85)", "rgba(0, 0, 0, 0)", "13px"],
                    # 0.045 kept in eight bits of alpha
                    "group": ["rgba(255, 255, 255, 0.043)", "rgba(255, 255, 255, 0.07)"],
                    "hint": "rgba(255, 255, 255, 0.5)", "toggle": "rgb(10, 132, 255)"},
    ("windows", False): {"body": ["rgb(26, 26, 26)", "rgb(243, 243, 243)", "14px"],
                         "group": ["rgba(0, 0, 0, 0)", "rgb(26, 26, 26)"],
                         "row": ["rgb(251, 251, 251)"],
                         "hint": "rgb(93, 93, 93)", "toggle": "rgb(0, 95, 184)"},
    ("windows", True): {"body": ["rgb(255, 255, 255)", "rgb(32, 32, 32)", "14px"],
                        "group": ["rgba(0, 0, 0, 0)", "rgb(255, 255, 255)"],
                        "row": ["rgb(43, 43, 43)"],
                        "hint": "rgb(197, 197, 197)", "toggle": "rgb(96, 205, 255)"},
}


def use_dark_gtk_theme(session):
    folder = os.path.join(session.config_home, "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w", encoding="utf-8") as settings:
        settings.write("[Settings]\ngtk-theme-name=Adwaita-dark\n")


class AppearanceTest(unittest.TestCase):
    def start_look_page(self, stack, scheme):
        """The test build on the page with both looks, shown in the panel; with a dark GTK
        theme, and a stand-in portal when scheme is given."""
        stack.enter_context(mock.patch.dict(
            os.environ, {"KESTRANE_BINARY": os.environ["KESTRANE_TEST_PAGES_BINARY"]}))
        session = stack.enter_context(Session(self.id()))
        use_dark_gtk_theme(session)
        portal = None if scheme is None else stack.enter_context(SettingsPortal(session, scheme))
        server = stack.enter_context(StandinServer(dashboard_html=DASHBOARD))
        session.settings.write({"server": server.url, "size": "wide"})
        app = session.start_app()
        server.wait_for_request("/kestrane?app=1", SLOW_STEP_TIMEOUT_SECONDS)
        session.start_app()  # a second launch shows the panel
        return session, portal, server, app.wait_for_panel(SLOW_STEP_TIMEOUT_SECONDS)

    def test_without_a_portal_gtk_decides(self):
        with contextlib.ExitStack() as stack:
            _, _, server, _ = self.start_look_page(stack, None)
            server.wait_for_request("/switch-to-dark", SLOW_STEP_TIMEOUT_SECONDS)
            report = self.looks(server)[0]
        self.assertTrue(report["panelDark"])
        self.assertEqual([look["dark"] for look in report["looks"]], [True, True])

    def test_pages_follow_the_desktop_scheme_live(self):
        """Light as the desktop says, although GTK's theme is a dark one; then dark."""
        with contextlib.ExitStack() as stack:
            session, portal, server, panel = self.start_look_page(stack, LIGHT)
            server.wait_for_request("/switch-to-dark", SLOW_STEP_TIMEOUT_SECONDS)
            self.picture(session, panel, "looks-light")
            portal.set_scheme(DARK)
            reports = wait_until(lambda: self.looks(server) if len(self.looks(server)) == 2 else None,
                                 SLOW_STEP_TIMEOUT_SECONDS, message=lambda: str(server.paths()))
            self.picture(session, panel, "looks-dark")

        for report, dark in zip(reports, (False, True)):
            self.assertEqual(report["panelDark"], dark, "the panel's own page")
            for look in report["looks"]:
                key = (look["os"], dark)
                with self.subTest(look=key):
                    self.assertEqual(look["dark"], dark)
                    self.assertEqual(look["tokens"], TOKENS[key])
                    for name, value in COMPUTED[key].items():
                        self.assertEqual(look[name], value, name)

    def test_settings_window_follows_the_desktop_scheme(self):
        """The real app's window: the mac look's page lets the web view's canvas show, which
        follows the scheme as well."""
        session, portal, window = self.open_settings_window(DARK)

        def shows(name, accent, canvas_is):
            picture = self.picture(session, window, name)
            return (chosen_size_framed(picture, accent)
                    and canvas_is(sum(picture.pixel(*CANVAS_SPOT)) / 3))

        wait_until(lambda: shows("settings-mac-dark", (10, 132, 255), lambda v: v < DARK_BELOW),
                   SLOW_STEP_TIMEOUT_SECONDS)
        portal.set_scheme(LIGHT)
        wait_until(lambda: shows("settings-mac-light", (0, 122, 255), lambda v: v > LIGHT_ABOVE),
                   SLOW_STEP_TIMEOUT_SECONDS)

    def test_windows_look_in_the_test_build(self):
        """The test build's settings window shows the page with a Windows user-agent string."""
        with mock.patch.dict(os.environ,
                             {"KESTRANE_BINARY": os.environ["KESTRANE_TEST_PAGES_BINARY"]}):
            session, portal, window = self.open_settings_window(LIGHT)

        def shows(name, accent, page):
            picture = self.picture(session, window, name)
            return chosen_size_framed(picture, accent) and picture.pixel(*CANVAS_SPOT) == page

        # The look's own accent and page colour.
        wait_until(lambda: shows("settings-windows-light", (0, 95, 184), (243, 243, 243)),
                   SLOW_STEP_TIMEOUT_SECONDS)
        portal.set_scheme(DARK)
        wait_until(lambda: shows("settings-windows-dark", (96, 205, 255), (32, 32, 32)),
                   SLOW_STEP_TIMEOUT_SECONDS)

    def open_settings_window(self, scheme):
        """A paired user's session whose portal reports scheme, with the settings window opened
        from the tray menu: (session, portal, window)."""
        session = self.enterContext(Session(self.id()))
        portal = self.enterContext(SettingsPortal(session, scheme))
        server = self.enterContext(StandinServer())
        session.settings.write({"server": server.url})
        app = session.start_app()
        Tray(session, app).open_menu().click_entry(SETTINGS_ENTRY)
        window = wait_until(lambda: session.x11.windows(name="^Kestrane Settings$", pid=app.pid),
                            SLOW_STEP_TIMEOUT_SECONDS, message=app.stderr_text)[0]
        return session, portal, window

    @staticmethod
    def looks(server):
        return [json.loads(r.body) for r in server.requests() if r.path == "/look"]

    @staticmethod
    def picture(session, window, name):
        geometry = session.x11.geometry(window)
        picture = session.screenshot(name).crop(geometry.x, geometry.y, geometry.width,
                                                geometry.height)
        picture.save_png(session.artifact_path(name + "-window.png"))
        return picture


if __name__ == "__main__":
    unittest.main()
