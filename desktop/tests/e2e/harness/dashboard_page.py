"""The stand-in dashboard with a report of its load event, and how to recognise its
finished picture in a screenshot."""

from . import dashboard
from .dashboard import HEADER, HEADER_HEIGHT
from .images import colour_distance, hex_colour
from .limits import CARD_GRID_TOLERANCE

# Reported to the server by a script appended to the page: the load event has fired.
LOADED_REPORT = "/report?loaded"
_LOAD_REPORTER = "<script>addEventListener('load', () => fetch('/report?loaded'));</script>"

CARD = hex_colour("#ffffff")
ICON = hex_colour("#44739e")
# Text in the header is white on blue; the clock sits at its right end.
HEADER_TEXT_LEFT_WIDTH = 120
HEADER_TEXT_RIGHT_WIDTH = 150
# The card grid starts below the header and the controls.
GRID_TOP = 150
GRID_HEIGHT = 250
# Every second pixel of every second row is looked at, which keeps a check of a frame quick.
SAMPLE_STEP = 2
SMALLEST_TEXT_PIXELS = 6
SMALLEST_CARD_SHARE = 0.2
SMALLEST_ICON_PIXELS = 10
DARK_TEXT_SUM = 250


def dashboard_html(cards=80, extra_script=""):
    """The generated page with a load reporter (and extra_script, a script of a test) appended;
    the page itself is left as it is."""
    extra = f"<script>{extra_script}</script>" if extra_script else ""
    return dashboard.dashboard_html(cards, extra_html=_LOAD_REPORTER + extra)


def _near(pixel, colour):
    return colour_distance(pixel, colour) <= CARD_GRID_TOLERANCE


def header_top(image):
    """The first row that is mostly header blue (the page's top), or None."""
    step = max(1, image.width // 40)
    columns = range(0, image.width, step)
    for y in range(image.height - HEADER_HEIGHT):
        if sum(_near(image.pixel(x, y), HEADER) for x in columns) >= 0.8 * len(columns):
            return y
    return None


def _count(image, left, top, width, height, accept):
    right, bottom = min(image.width, left + width), min(image.height, top + height)
    return sum(accept(image.pixel(x, y)) for y in range(top, bottom, SAMPLE_STEP)
               for x in range(left, right, SAMPLE_STEP))


def dashboard_problems(image):
    """What the picture lacks of the finished dashboard (header, its texts, cards with text and
    icons); empty when it shows it. A frame of the page's colours alone is not finished."""
    top = header_top(image)
    if top is None:
        return ["no header"]
    problems = []

    def white(pixel):
        return min(pixel) >= 225

    if _count(image, 0, top + 4, HEADER_TEXT_LEFT_WIDTH, HEADER_HEIGHT - 8, white) \
            < SMALLEST_TEXT_PIXELS:
        problems.append("no title in the header")
    if _count(image, image.width - HEADER_TEXT_RIGHT_WIDTH, top + 4, HEADER_TEXT_RIGHT_WIDTH,
              HEADER_HEIGHT - 8, white) < SMALLEST_TEXT_PIXELS:
        problems.append("no clock in the header")
    grid_top = top + GRID_TOP
    if grid_top + GRID_HEIGHT > image.height:
        return problems + ["the window is too short for the cards"]
    area = image.width * GRID_HEIGHT / SAMPLE_STEP**2
    if _count(image, 0, grid_top, image.width, GRID_HEIGHT, lambda p: _near(p, CARD)) \
            < SMALLEST_CARD_SHARE * area:
        problems.append("no cards")
    if _count(image, 0, grid_top, image.width, GRID_HEIGHT, lambda p: sum(p) <= DARK_TEXT_SUM) \
            < SMALLEST_TEXT_PIXELS:
        problems.append("no text on the cards")
    if _count(image, 0, grid_top, image.width, GRID_HEIGHT, lambda p: _near(p, ICON)) \
            < SMALLEST_ICON_PIXELS:
        problems.append("no icons on the cards")
    return problems
