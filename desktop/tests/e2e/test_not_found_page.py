"""A local address the bundle does not hold: the panel shows a page with a background of its
own, light or dark as the desktop says, never what its web view showed before (without a
compositor, a see-through page leaves the old pictures on the screen)."""

import unittest

from harness import Session, StandinServer, colour_distance
from harness.dashboard import dashboard_html
from harness.limits import PLAIN_BACKGROUND_TOLERANCE, SLOW_STEP_TIMEOUT_SECONDS
from harness.settings_portal import DARK, LIGHT, SettingsPortal
from harness.window_picture import wait_for_window_picture

MISSING_PAGE = "kestrane://kestrane.invalid/no-such-page.html"
# The dashboard goes on to the missing page once it has painted.
GOES_TO_MISSING_PAGE = f"""<script>
addEventListener('load', () => requestAnimationFrame(() => location.replace('{MISSING_PAGE}')));
</script>"""
BACKGROUNDS = {LIGHT: (0xF6, 0xF6, 0xF6), DARK: (0x1E, 0x1E, 0x1E)}
# Corners and edges, clear of the page's one line of text in the middle.
SPOTS = [(4, 4), (435, 4), (220, 120), (4, 755), (435, 755), (220, 640)]


class NotFoundPageTest(unittest.TestCase):
    def test_missing_page_paints_its_own_background_in_light_and_dark(self):
        for scheme, background in BACKGROUNDS.items():
            name = "light" if scheme == LIGHT else "dark"
            with self.subTest(name), Session(f"{self.id()}.{name}") as session:
                self.enterContext(SettingsPortal(session, scheme))
                server = self.enterContext(
                    StandinServer(dashboard_html(extra_html=GOES_TO_MISSING_PAGE)))
                session.settings.write({"server": server.url})
                app = session.start_app()
                server.wait_for_request("/kestrane?app=1", SLOW_STEP_TIMEOUT_SECONDS)
                session.start_app()  # a second launch shows the panel
                panel = app.wait_for_focused_panel(SLOW_STEP_TIMEOUT_SECONDS)

                def problems(image):
                    return [f"{spot} is {image.pixel(*spot)}, not {background}" for spot in SPOTS
                            if colour_distance(image.pixel(*spot), background)
                            > PLAIN_BACKGROUND_TOLERANCE]

                wait_for_window_picture(session, panel, f"not-found-{name}", problems,
                                        SLOW_STEP_TIMEOUT_SECONDS, 0.25, lambda: f"; stderr:\n"
                                        f"{app.stderr_text()}")
                self.assertTrue(app.is_running())


if __name__ == "__main__":
    unittest.main()
