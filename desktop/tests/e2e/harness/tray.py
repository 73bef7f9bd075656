"""The app's tray icon in tint2 and its pop-up menu, used the way a user does: with the pointer."""

import os
import re
from collections import namedtuple

from .images import colour_distance
from .waiting import wait_until

ICON_NAME = "kestrane-desktop"
ICON_SIZE = (22, 22)
TRAY_NAME = "tint2"
POPUP_MENU_TYPE = "_NET_WM_WINDOW_TYPE_POPUP_MENU"
LEFT, RIGHT = 1, 3

# A menu row is a separator when a faint line crosses nearly all of it; text covers far less
# of a row and is much darker than the background.
SEPARATOR_COVERAGE = 0.9
LINE_THRESHOLD = 8
TEXT_THRESHOLD = 40
# The border and the rounded corners of the menu are no content.
MENU_INSET = 2
# Gaps wider than this split a row into a label and an accelerator ("Open Kestrane   Ctrl+Alt+H").
COLUMN_GAP = 16

MenuEntry = namedtuple("MenuEntry", "top bottom segments")
MenuLayout = namedtuple("MenuLayout", "items entries")

_TREE_LINE = re.compile(
    r'^\s*(0x[0-9a-f]+) "(?P<name>[^"]*)".*?\s(?P<width>\d+)x(?P<height>\d+)[+-]-?\d+[+-]-?\d+'
    r"\s+\+(?P<x>-?\d+)\+(?P<y>-?\d+)\s*$"
)
_PARENT_LINE = re.compile(r'^\s*Parent window id: (0x[0-9a-f]+)(?: "(?P<name>[^"]*)")?', re.M)


class Tray:
    """The tray icon and menu of one app process in a session (see Session.start_app)."""

    def __init__(self, session, app):
        self.x11 = session.x11
        self._app = app
        # The icon is named after the program: the app, or a test build of it.
        self._names = {ICON_NAME, os.path.basename(app.binary)}

    # The icon ---------------------------------------------------------------------------------

    def icons(self):
        """Ids of this process's 22 x 22 windows named like the app, i.e. its XEmbed tray icons."""
        found = []
        # xwininfo gives up on a window that vanishes while it walks the tree (the app's short-lived
        # windows at start do); what it printed until then is still right, and callers poll.
        tree = self.x11.run("xwininfo", "-root", "-tree", check=False)
        for line in tree.splitlines():
            match = _TREE_LINE.match(line)
            if (
                match
                and match.group("name") in self._names
                and (int(match.group("width")), int(match.group("height"))) == ICON_SIZE
            ):
                window = int(match.group(1), 16)
                if self.x11.window_pid(window) == self._app.pid:
                    found.append(window)
        return found

    def wait_for_icon(self, timeout):
        """The id of the icon once it is mapped inside the tray bar."""
        return wait_until(
            lambda: next((icon for icon in self.icons() if self.is_docked(icon)), None),
            timeout,
            0.1,
            lambda: f"no docked {ICON_NAME} icon from {self._app!r}; icons {self.icons()}; "
            f"stderr:\n{self._app.stderr_text()}",
        )

    def is_docked(self, icon):
        """True when the icon is viewable and tint2's bar is one of its ancestors."""
        try:
            return self.x11.geometry(icon).viewable and TRAY_NAME in self.ancestor_names(icon)
        except RuntimeError:  # the window is gone
            return False

    def ancestor_names(self, window):
        """Names of the windows from window's parent up to the root ("" for unnamed ones)."""
        names = []
        while True:
            match = _PARENT_LINE.search(self.x11.run("xwininfo", "-children", "-id", str(window)))
            if not match or int(match.group(1), 16) == 0:
                return names
            window = int(match.group(1), 16)
            names.append(match.group("name") or "")

    def centre(self, window):
        geometry = self.x11.geometry(window)
        return geometry.x + geometry.width // 2, geometry.y + geometry.height // 2

    def click(self, button=LEFT, timeout=10):
        """Moves the pointer onto the icon and clicks it (press and release)."""
        x, y = self.centre(self.wait_for_icon(timeout))
        self.click_at(x, y, button)

    def click_at(self, x, y, button=LEFT):
        # Without --sync: xdotool's --sync waits forever when the pointer is already there. The
        # server handles the move before the click either way.
        self.x11.run("xdotool", "mousemove", str(x), str(y), "click", str(button))

    # The menu ---------------------------------------------------------------------------------

    def menus(self):
        """Ids of this process's mapped pop-up menu windows."""
        found = self.x11.run(
            "xdotool", "search", "--onlyvisible", "--pid", str(self._app.pid), check=False
        ).split()
        return [
            int(window)
            for window in found
            if window.isdigit()
            and POPUP_MENU_TYPE in (self.x11.property(int(window), "_NET_WM_WINDOW_TYPE") or "")
        ]

    def open_menu(self, timeout=10):
        """Right-clicks the icon and returns the Menu once it is mapped and painted."""
        self.click(RIGHT, timeout)
        window = wait_until(
            lambda: next(iter(self.menus()), None),
            timeout,
            0.05,
            lambda: f"no pop-up menu from {self._app!r}; stderr:\n{self._app.stderr_text()}",
        )
        return Menu(self, window, timeout)


class Menu:
    """An open pop-up menu: its window, where its entries are, clicking them."""

    def __init__(self, tray, window, timeout):
        self._tray = tray
        self.x11 = tray.x11
        self.window = window
        self.geometry = self.x11.geometry(window)
        # The menu may pop up under the pointer, which then highlights the entry beneath it, and
        # a highlighted entry reads as something else (seen under load: Settings and Quit read
        # as one entry, and a click meant for Settings quit the app).
        self.x11.run("xdotool", "mousemove", "0", "0")
        seen = []

        def painted_layout():
            # A menu still being drawn shows fewer entries; two equal looks in a row are final.
            seen.append(menu_layout(self.screenshot()))
            return seen[-1] if len(seen) > 1 and seen[-1].entries and seen[-1] == seen[-2] else None

        self.layout = wait_until(
            painted_layout, timeout, 0.05, lambda: f"menu {window} never settled: {seen[-2:]}"
        )

    def screenshot(self, path=None):
        """What the menu shows (taken from the screen, so it matches what a user sees)."""
        image = self.x11.screenshot().crop(
            self.geometry.x, self.geometry.y, self.geometry.width, self.geometry.height
        )
        if path:
            image.save_png(path)
        return image

    def is_open(self):
        return self.window in self._tray.menus()

    def click_entry(self, index):
        """Clicks the index-th entry (separators not counted) in its middle."""
        entry = self.layout.entries[index]
        self._tray.click_at(
            self.geometry.x + self.geometry.width // 2,
            self.geometry.y + (entry.top + entry.bottom) // 2,
        )


def menu_layout(image):
    """Entries and separators of a menu screenshot, top to bottom.

    items lists "entry" and "separator" in order; entries gives each entry's rows of text and its
    horizontal runs of content (one for a bare label, two when an accelerator stands beside it).
    Take the screenshot with the pointer off the menu: a highlighted entry reads as a separator.
    """
    background = image.pixel(image.width // 2, MENU_INSET)
    columns = range(MENU_INSET, image.width - MENU_INSET)
    items, entries = [], []
    text_rows, text_columns = [], set()

    def end_entry():
        if text_rows:
            entries.append(MenuEntry(text_rows[0], text_rows[-1], _segments(sorted(text_columns))))
            items.append("entry")
            text_rows.clear()
            text_columns.clear()

    for y in range(MENU_INSET, image.height - MENU_INSET):
        distances = [colour_distance(image.pixel(x, y), background) for x in columns]
        if sum(d >= LINE_THRESHOLD for d in distances) >= SEPARATOR_COVERAGE * len(columns):
            end_entry()
            if not items or items[-1] != "separator":
                items.append("separator")
            continue
        marked = [x for x, d in zip(columns, distances) if d >= TEXT_THRESHOLD]
        if marked:
            text_rows.append(y)
            text_columns.update(marked)
        else:
            end_entry()
    end_entry()
    return MenuLayout(items, entries)


def _segments(xs):
    """[(first, last), ...] runs of xs split where the gap exceeds COLUMN_GAP."""
    runs = []
    for x in xs:
        if runs and x - runs[-1][1] <= COLUMN_GAP:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return [tuple(run) for run in runs]
