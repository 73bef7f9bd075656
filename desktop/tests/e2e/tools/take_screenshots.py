"""Takes the pictures the AppStream metainfo shows, from the real program in a private session:
the panel with the stand-in dashboard beside the tray, and the settings window in light and dark.

    KESTRANE_BINARY=build/kestrane-desktop KESTRANE_SETTINGS_PORTAL=build/desktop/e2e_settings_portal \\
        /usr/bin/python3 desktop/tests/e2e/tools/take_screenshots.py desktop/packaging/screenshots

Look at the pictures before committing them.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import Session, StandinServer, wait_until  # noqa: E402
from harness.dashboard import dashboard_html  # noqa: E402
from harness.dashboard_page import dashboard_problems  # noqa: E402
from harness.settings_page import chosen_size_framed  # noqa: E402
from harness.settings_portal import DARK, LIGHT, SettingsPortal  # noqa: E402
from harness.tray import Tray  # noqa: E402

TIMEOUT_SECONDS = 30
SETTINGS_ENTRY = 2
# The bottom-right corner of the screen: the panel and the tray it opened from.
PANEL_SCENE = (1440, 900)
DESKTOP_COLOUR = "#44546a"
# What the settings window shows as the server; loopback, so nothing leaves the machine.
SHOWN_SERVER = "http://localhost:8123"
ACCENTS = {LIGHT: (0, 122, 255), DARK: (10, 132, 255)}


def start(session, server_url):
    session.x11.run("xsetroot", "-solid", DESKTOP_COLOUR)
    session.settings.write({"server": server_url})
    app = session.start_app()
    tray = Tray(session, app)
    tray.wait_for_icon(TIMEOUT_SECONDS)
    return app, tray


def panel_scene(out, dashboard):
    with Session("screenshots-panel") as session, StandinServer(dashboard_html=dashboard) as server:
        app, tray = start(session, server.url)
        server.wait_for_request("/kestrane?app=1", TIMEOUT_SECONDS)
        tray.click()
        panel = app.wait_for_panel(TIMEOUT_SECONDS)
        x11 = session.x11

        def picture():
            g = x11.geometry(panel)
            shot = x11.screenshot()
            return None if dashboard_problems(shot.crop(g.x, g.y, g.width, g.height)) else shot

        shot = wait_until(picture, TIMEOUT_SECONDS, 0.2, message="the dashboard did not show")
        width, height = PANEL_SCENE
        shot.crop(shot.width - width, shot.height - height, width, height).save_png(
            os.path.join(out, "panel.png"))


def settings_window(out, scheme, name):
    with Session(f"screenshots-{name}") as session, SettingsPortal(session, scheme):
        # The panel stays hidden and never shows what that address answers.
        app, tray = start(session, SHOWN_SERVER)
        tray.open_menu().click_entry(SETTINGS_ENTRY)
        x11 = session.x11
        window = wait_until(
            lambda: next(iter(x11.windows(name="^Kestrane Settings$", pid=app.pid)), None),
            TIMEOUT_SECONDS)

        def picture():
            g = x11.geometry(window)
            shot = x11.screenshot().crop(g.x, g.y, g.width, g.height)
            return shot if chosen_size_framed(shot, ACCENTS[scheme]) else None

        wait_until(picture, TIMEOUT_SECONDS, 0.2, message="the settings did not show").save_png(
            os.path.join(out, f"{name}.png"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    dashboard = dashboard_html()
    panel_scene(out, dashboard)
    settings_window(out, LIGHT, "settings-light")
    settings_window(out, DARK, "settings-dark")


if __name__ == "__main__":
    main()
