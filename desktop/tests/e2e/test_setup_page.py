"""A new user's first connection on the setup page: typing the address, the errors the page
answers with, Enter on an empty field, and the page in Portuguese."""

import socket
import unittest

from harness import Session, StandinServer, colour_distance, hex_colour, poll, wait_until
from harness.images import band_rows, runs
from harness.limits import (
    CONNECT_TIMEOUT_SECONDS,
    PAGE_ON_GRADIENT_TOLERANCE,
    PAINT_TIMEOUT_SECONDS,
    PANEL_TIMEOUT_SECONDS,
    SIZE_TOLERANCE,
)
from harness.links import click
from harness.page_look import (
    BUTTON_HEIGHT,
    COLUMN_LEFT,
    COLUMN_RIGHT,
    CREAM,
    DANGER,
    INK,
    LABEL,
    MARK_SIZE,
)
from harness.setup_page import setup_page_problems

# An invalid address is answered within a fraction of a second; an empty field must stay quiet
# for clearly longer than that.
QUIET_OBSERVATION_SECONDS = 2

ENGLISH = "en_US.UTF-8"
DASHBOARD_PATH = "/kestrane?app=1"
INVALID_ADDRESS = "http://exa mple"

# Selected text's highlight over the field's dark fill.
SELECTION = hex_colour("#3f4d88")
# The stand-in server's default dashboard background.
STANDIN_DASHBOARD = hex_colour("#1f7a4d")

MARK_RIGHT = COLUMN_LEFT + MARK_SIZE
# Inside the column but right of any text the field or hint holds, and just outside the column.
FIELD_PROBE_X, OUTSIDE_PROBE_X = 400, 420
# Where the pill-shaped button has its full height (its corner radius is half its height).
BUTTON_PROBE_X = 60
# The field's translucent black darkens the background by about a fifth.
FIELD_DARKENING = 30
# Anti-aliased glyphs: only this many pixels of a text reach its full colour, so fewer mean
# no text.
MIN_TEXT_PIXELS = 100


class SetupPicture:
    """Reads the setup page's parts from a screenshot of the panel."""

    def __init__(self, panel):
        self.image = panel

    def _near(self, x, y, colour, tolerance=PAGE_ON_GRADIENT_TOLERANCE):
        return colour_distance(self.image.pixel(x, y), colour) <= tolerance

    def button_rows(self):
        """(top, bottom) of the Connect button, or None while no button shows."""
        return band_rows(self.image, BUTTON_PROBE_X, CREAM, BUTTON_HEIGHT,
                         size_tolerance=SIZE_TOLERANCE)

    def button_face(self):
        """The middle of the button with its label, or None while no button shows."""
        rows = self.button_rows()
        if rows is None:
            return None
        top, bottom = rows
        left, right = BUTTON_PROBE_X, self.image.width - BUTTON_PROBE_X
        return self.image.crop(left, top, right - left, bottom - top + 1)

    def button_label_width(self):
        """How wide the button's label is drawn; 0 for an empty label or no button."""
        face = self.button_face()
        if face is None:
            return 0
        dark = [
            x
            for x in range(face.width)
            if any(colour_distance(face.pixel(x, y), LABEL) <= 60 for y in range(face.height))
        ]
        return dark[-1] - dark[0] + 1 if dark else 0

    def field_rows(self):
        """(top, bottom) of the address field: the rows its dark fill shades."""
        shaded = [
            y
            for y in range(self.image.height)
            if sum(self.image.pixel(OUTSIDE_PROBE_X, y)) - sum(self.image.pixel(FIELD_PROBE_X, y))
            >= FIELD_DARKENING
        ]
        for first, last in runs(shaded):
            if last - first + 1 >= BUTTON_HEIGHT - 2 * SIZE_TOLERANCE:
                return first, last
        return None

    def field(self):
        """The address field's picture, or None while no field shows."""
        rows = self.field_rows()
        if rows is None:
            return None
        top, bottom = rows
        return self.image.crop(COLUMN_LEFT, top, COLUMN_RIGHT - COLUMN_LEFT, bottom - top + 1)

    def selection_pixels(self):
        """The field's pixels in the selection's highlight."""
        rows = self.field_rows()
        return self.pixels_near(SELECTION, *rows) if rows else []

    def pixels_near(self, colour, top=0, bottom=None):
        """(x, y) of the content column's pixels of that colour within rows top..bottom."""
        bottom = self.image.height - 1 if bottom is None else bottom
        return [
            (x, y)
            for y in range(top, bottom + 1)
            for x in range(COLUMN_LEFT, COLUMN_RIGHT)
            if self._near(x, y, colour)
        ]

    def error_pixels(self):
        """The error line's pixels: danger-coloured ones below the field."""
        field = self.field_rows()
        return self.pixels_near(DANGER, top=field[1] + 1 if field else 0)

    def title(self):
        """The heading: the only full-ink text above the field."""
        field = self.field_rows()
        ink = self.pixels_near(INK, bottom=field[0] - 1 if field else None)
        # The mark's light parts share the colour; only text reaches past the mark.
        text_bands = [
            (first, last)
            for first, last in runs(sorted({y for _, y in ink}))
            if any(x >= MARK_RIGHT for x, y in ink if first <= y <= last)
        ]
        found = [(x, y) for x, y in ink if any(first <= y <= last for first, last in text_bands)]
        if len(found) < MIN_TEXT_PIXELS:
            return None
        xs = [x for x, _ in found]
        ys = [y for _, y in found]
        return self.image.crop(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def problems(self):
        """What keeps this from being the translated setup page, ready for typing."""
        problems = setup_page_problems(self.image)
        if problems:
            return problems
        if self.field_rows() is None:
            return ["no address field"]
        # The label is written by the same script that focuses the field.
        if not self.button_label_width():
            return ["the Connect button shows no label yet"]
        return []


def closed_loopback_port():
    """A loopback port nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SetupPageTest(unittest.TestCase):
    def start_first_run(self, lang=ENGLISH):
        """A new user's session with the app started on its setup page, ready for typing."""
        name = self.id() if lang == ENGLISH else f"{self.id()}-{lang}"
        self.session = self.enterContext(Session(name, lang=lang))
        self.x11 = self.session.x11
        self.app = self.session.start_app()
        self.panel = self.app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        return self.wait_for_picture("empty", lambda picture: picture.problems(),
                                     PAINT_TIMEOUT_SECONDS)

    def picture(self, shot_name):
        geometry = self.x11.geometry(self.panel)
        screen = self.session.screenshot(shot_name)
        return SetupPicture(screen.crop(geometry.x, geometry.y, geometry.width, geometry.height))

    def wait_for_picture(self, shot_name, problems_of, timeout):
        """Screenshots until problems_of(picture) is empty; the last shot stays as an artifact."""
        seen = []

        def settled():
            picture = self.picture(shot_name)
            seen[:] = problems_of(picture)
            return None if seen else picture

        return wait_until(
            settled,
            timeout,
            0.25,
            lambda: f"{self.session.artifact_path(shot_name + '.png')}: {'; '.join(seen)}; "
            f"stderr:\n{self.app.stderr_text()}",
        )

    def type_text(self, text):
        self.x11.run("xdotool", "type", "--delay", "15", text)

    def press(self, keys):
        self.x11.run("xdotool", "key", keys)

    def type_replacing_selected_text(self, text, shot_name):
        """Selects the field's text, types text over it and waits until the field shows all of
        it, the way a user looks before clicking elsewhere: the web view hands a click on before
        key presses it has not handled yet, and the keys still waiting would then go to what the
        click focused. The new text is left selected, which also hides the blinking caret."""

        def selection_problems(picture):
            if len(picture.selection_pixels()) < MIN_TEXT_PIXELS:
                return ["the field shows no selected text"]
            return []

        self.press("ctrl+a")
        old = self.wait_for_picture(shot_name + "-old-selected", selection_problems,
                                    PAINT_TIMEOUT_SECONDS)
        self.type_text(text)
        # Keys are handled in order: the new text shows selected only after all of it arrived.
        self.press("shift+Home")

        def new_text_problems(picture):
            if picture.field().rgb == old.field().rgb:
                return ["the field still shows the old text selected"]
            return selection_problems(picture)

        self.wait_for_picture(shot_name + "-new-selected", new_text_problems,
                              PAINT_TIMEOUT_SECONDS)

    def click_button(self, picture):
        top, bottom = picture.button_rows()
        click(self.x11, self.panel, (picture.image.width // 2, (top + bottom) // 2))

    def wait_for_error(self, shot_name, unlike=None):
        """The panel once it shows an error line (other than the one in unlike, if given)."""

        def error_problems(picture):
            error = picture.error_pixels()
            if len(error) < MIN_TEXT_PIXELS:
                return ["no error line in the danger colour under the field"]
            if unlike is not None and error == unlike.error_pixels():
                return ["the earlier error line still shows"]
            return []

        return self.wait_for_picture(shot_name, error_problems, CONNECT_TIMEOUT_SECONDS)

    def assert_connected_to(self, server):
        server.wait_for_request(DASHBOARD_PATH, CONNECT_TIMEOUT_SECONDS)
        wait_until(
            lambda: self.session.settings.read() == {"server": server.url},
            CONNECT_TIMEOUT_SECONDS,
            message=lambda: f"settings file holds {self.session.settings.read_text()!r}",
        )

        def dashboard_problems(picture):
            corner = picture.image.pixel(picture.image.width - 40, picture.image.height - 40)
            if colour_distance(corner, STANDIN_DASHBOARD) > PAGE_ON_GRADIENT_TOLERANCE:
                return [f"panel shows {corner}, not the dashboard's {STANDIN_DASHBOARD}"]
            return []

        self.wait_for_picture("connected-dashboard", dashboard_problems, PAINT_TIMEOUT_SECONDS)
        self.assertTrue(self.x11.geometry(self.panel).viewable)
        self.assertTrue(self.app.is_running(), self.app.stderr_text())

    def assert_error_under_field_with_usable_button(self, picture, empty):
        field_top, field_bottom = picture.field_rows()
        button_top, _ = picture.button_rows()
        error_rows = [y for _, y in picture.error_pixels()]
        self.assertGreater(min(error_rows), field_bottom)
        self.assertLess(max(error_rows), button_top)
        # Enabled again with its own label: the face matches the untouched page's, pixel for pixel.
        self.assertEqual(picture.button_face().rgb, empty.button_face().rgb)
        self.assertEqual(picture.pixels_near(DANGER, bottom=field_top), [])

    def test_first_run_connects_to_the_typed_address(self):
        empty = self.start_first_run()
        self.assertEqual(empty.error_pixels(), [])
        server = self.enterContext(StandinServer())

        # No click first: the field holds the keyboard focus from the start.
        self.type_text(f"127.0.0.1:{server.port}")
        self.press("Return")

        self.assert_connected_to(server)

    def test_errors_show_under_the_field_and_the_button_works_again(self):
        empty = self.start_first_run()
        server = self.enterContext(StandinServer())

        self.type_text(INVALID_ADDRESS)
        self.press("Return")
        invalid = self.wait_for_error("invalid-error")
        self.assert_error_under_field_with_usable_button(invalid, empty)

        self.press("ctrl+a")
        self.type_text(f"127.0.0.1:{closed_loopback_port()}")
        self.press("Return")
        unreachable = self.wait_for_error("unreachable-error", unlike=invalid)
        self.assert_error_under_field_with_usable_button(unreachable, empty)
        self.assertEqual(server.paths(), [])
        self.assertFalse(self.session.settings.exists(), self.session.settings.read_text())

        self.type_replacing_selected_text(f"127.0.0.1:{server.port}", "dashboard-address")
        self.click_button(unreachable)

        self.assert_connected_to(server)

    def test_enter_on_an_empty_field_does_nothing(self):
        empty = self.start_first_run()
        server = self.enterContext(StandinServer())

        self.press("Return")

        def changed():
            picture = self.picture("empty-after-enter")
            if picture.error_pixels():
                return "an error line appeared"
            face = picture.button_face()
            if face is None or face.rgb != empty.button_face().rgb:
                return "the Connect button changed"
            return None

        change = poll(changed, QUIET_OBSERVATION_SECONDS, 0.25)
        self.assertIsNone(change, self.session.artifact_path("empty-after-enter.png"))
        self.assertEqual(server.paths(), [])
        self.assertFalse(self.session.settings.exists(), self.session.settings.read_text())
        self.assertTrue(self.app.is_running(), self.app.stderr_text())
        self.assertTrue(self.x11.geometry(self.panel).viewable)

    def test_portuguese_user_gets_the_page_in_portuguese(self):
        english = self.start_first_run()
        self.session.close()
        portuguese = self.start_first_run("pt_BR.UTF-8")

        english_title, portuguese_title = english.title(), portuguese.title()
        self.assertIsNotNone(english_title)
        self.assertIsNotNone(portuguese_title)
        self.assertNotEqual(
            (portuguese_title.width, portuguese_title.height, portuguese_title.rgb),
            (english_title.width, english_title.height, english_title.rgb),
        )
        # "Conectar" is one letter longer than "Connect".
        self.assertGreater(portuguese.button_label_width(), english.button_label_width())


if __name__ == "__main__":
    unittest.main()
