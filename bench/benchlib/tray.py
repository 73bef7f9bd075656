"""Where the app's icon sits in the tray."""

import os
import re

from .environment import BINARY_ENV

ICON_SIZE = 22


def _window_line(name):
    """A line of `xwininfo -root -tree` for a window called name:
    id "name": ("instance" "class")  WxH+x+y  +absX+absY"""
    return re.compile(
        rf'^\s*0x[0-9a-f]+ "{re.escape(name)}": \(.*\)'
        r"\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)\s*$"
    )


def icon_centre(x11):
    """The root coordinates of the middle of the docked 22 × 22 icon, or None before it docks.

    GTK names the icon's window after the program's file, so a baseline build saved under
    another name is found too."""
    window_line = _window_line(os.path.basename(os.environ[BINARY_ENV]))
    for line in x11.run("xwininfo", "-root", "-tree").splitlines():
        match = window_line.match(line)
        if match and (int(match.group(1)), int(match.group(2))) == (ICON_SIZE, ICON_SIZE):
            return int(match.group(3)) + ICON_SIZE // 2, int(match.group(4)) + ICON_SIZE // 2
    return None
