"""What the settings window's picture tells: whether its page shows the settings yet."""

from .images import colour_distance

# The size thumbnails' rows in the window; the chosen one is framed in the look's accent colour
# once the page has the settings.
THUMBNAIL_ROWS = range(150, 310)
FRAME_PIXELS = 500
NEAR = 40


def chosen_size_framed(picture, accent, scale=1):
    """True when the picture of the settings window shows a size framed in accent (r, g, b);
    scale is the window's GDK_SCALE."""
    rows = range(THUMBNAIL_ROWS.start * scale, min(picture.height, THUMBNAIL_ROWS.stop * scale))
    framed = sum(colour_distance(picture.pixel(x, y), accent) < NEAR
                 for y in rows for x in range(0, picture.width, 2))
    return framed * 2 >= FRAME_PIXELS * scale
