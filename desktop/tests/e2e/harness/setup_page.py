"""Recognises the app's setup page in a screenshot of the panel."""

from .images import colour_distance
from .limits import FLAT_COLOUR_TOLERANCE
from .page_look import COLUMN_LEFT, GRADIENT_THROUGH, GRADIENT_TOP, MARK_SIZE

MARK_SIZE_TOLERANCE = 10
# The mark heads the page's content column.
MARK_LEFT = COLUMN_LEFT
MARK_POSITION_TOLERANCE = 6
# The gradient is smooth, so a pixel this far from the background around it belongs to content.
CONTENT_THRESHOLD = 8
EDGE_INSET = 12


def _background(image, x, y):
    """The page background at (x, y), interpolated between the two sides of the row."""
    left = image.pixel(EDGE_INSET, y)
    right = image.pixel(image.width - 1 - EDGE_INSET, y)
    share = (x - EDGE_INSET) / (image.width - 1 - 2 * EDGE_INSET)
    return tuple(round(a + (b - a) * share) for a, b in zip(left, right))


def _differs(image, x, y):
    return colour_distance(image.pixel(x, y), _background(image, x, y)) >= CONTENT_THRESHOLD


def _content_rows(image, columns):
    """Rows with content within columns, grouped into [first, last] runs."""
    runs = []
    for y in range(image.height):
        if any(_differs(image, x, y) for x in columns):
            if runs and runs[-1][1] == y - 1:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return runs


def _content_blocks(image, columns):
    """(left, top, width, height) of each horizontal band of content found within columns."""
    blocks = []
    for first_row, last_row in _content_rows(image, columns):
        found = [
            x
            for x in range(EDGE_INSET + 1, image.width - 1 - EDGE_INSET)
            if any(_differs(image, x, y) for y in range(first_row, last_row + 1, 2))
        ]
        if found:
            blocks.append((found[0], first_row, found[-1] - found[0] + 1, last_row - first_row + 1))
    return blocks


def _is_mark(image, block):
    left, top, width, height = block
    return (
        abs(width - MARK_SIZE) <= MARK_SIZE_TOLERANCE
        and abs(height - MARK_SIZE) <= MARK_SIZE_TOLERANCE
        and abs(left - MARK_LEFT) <= MARK_POSITION_TOLERANCE
        and image.height / 8 <= top + height / 2 <= image.height * 3 / 4
    )


def _mark_problem(image):
    """None when the 64 px mark heads the page's content column, else what was seen."""
    mark_columns = range(MARK_LEFT, MARK_LEFT + MARK_SIZE)
    if any(_is_mark(image, block) for block in _content_blocks(image, mark_columns)):
        return None
    everywhere = range(EDGE_INSET + 1, image.width - 1 - EDGE_INSET)
    seen = [f"{w}x{h} at ({x}, {y})" for x, y, w, h in _content_blocks(image, everywhere)]
    return f"no {MARK_SIZE} px mark at the left of the content column; content blocks: {', '.join(seen) or 'none'}"


def setup_page_problems(panel):
    """What keeps a panel screenshot from being the setup page; empty when it is the page."""
    problems = []
    top = panel.pixel(2, 2)
    if colour_distance(top, GRADIENT_TOP) > FLAT_COLOUR_TOLERANCE:
        problems.append(f"top left is {top}, not near {GRADIENT_TOP}")
    left_column = [panel.pixel(EDGE_INSET, y) for y in range(panel.height)]
    closest = min(left_column, key=lambda colour: colour_distance(colour, GRADIENT_THROUGH))
    if colour_distance(closest, GRADIENT_THROUGH) > FLAT_COLOUR_TOLERANCE:
        problems.append(f"the background never passes {GRADIENT_THROUGH} (closest {closest})")
    if colour_distance(left_column[0], left_column[-1]) <= FLAT_COLOUR_TOLERANCE:
        problems.append(f"no gradient: top {left_column[0]}, bottom {left_column[-1]}")
    if not problems:
        mark = _mark_problem(panel)
        if mark:
            problems.append(mark)
    return problems


# The address field's translucent black darkens the background inside the content column by
# about a fifth, over the field's 46 px height.
FIELD_PROBE_X, OUTSIDE_PROBE_X = MARK_LEFT + 8, EDGE_INSET
FIELD_DARKENING = 30
FIELD_MIN_ROWS = 38


def shows_address_field(panel):
    """True when the picture of the panel shows the setup page's address field (the failure
    page, with buttons of the same look, has none)."""
    run = 0
    for y in range(panel.height):
        shaded = (sum(panel.pixel(OUTSIDE_PROBE_X, y)) - sum(panel.pixel(FIELD_PROBE_X, y))
                  >= FIELD_DARKENING)
        run = run + 1 if shaded else 0
        if run >= FIELD_MIN_ROWS:
            return True
    return False
