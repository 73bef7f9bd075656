"""Where the app's icon sits in the tray."""

import re

ICON_SIZE = 22
# A line of `xwininfo -root -tree`: id "name": ("instance" "class")  WxH+x+y  +absX+absY
_WINDOW_LINE = re.compile(
    r'^\s*0x[0-9a-f]+ "kestrane-desktop": \(.*\)'
    r"\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)\s*$"
)


def icon_centre(x11):
    """The root coordinates of the middle of the docked 22 × 22 icon, or None before it docks."""
    for line in x11.run("xwininfo", "-root", "-tree").splitlines():
        match = _WINDOW_LINE.match(line)
        if match and (int(match.group(1)), int(match.group(2))) == (ICON_SIZE, ICON_SIZE):
            return int(match.group(3)) + ICON_SIZE // 2, int(match.group(4)) + ICON_SIZE // 2
    return None
