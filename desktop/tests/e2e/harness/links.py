"""A stand-in page made of big clickable blocks at known places, one per link or script."""

import html
import os
from collections import namedtuple

from .images import colour_distance, hex_colour
from .limits import BLOCK_COLOUR_TOLERANCE
from .standin_browser import CANNOT_START, DESKTOP_FILE, SCHEMES, StandinBrowser

BLOCK_HEIGHT = 60
# Colours far apart from each other and from the app's own pages, so a screenshot tells which
# page the panel shows.
PALETTE = (
    "#c0392b", "#2471a3", "#b7950b", "#7d3c98", "#117a65", "#a04000",
    "#5d6d7e", "#1e8449", "#922b21", "#1a5276", "#9a7d0a", "#6c3483",
)
# Where a block's colour is read: left of its label, which starts further right.
SAMPLE_X = 6

Block = namedtuple("Block", "name colour attributes")


def link(href, target=None):
    """The attributes of a block that is a link."""
    return {"href": href, **({"target": target} if target else {})}


def script(code):
    """The attributes of a block that runs code when clicked (a user gesture, so pop-ups are not
    blocked)."""
    return {"href": "#", "onclick": f"{code}; return false"}


class LinkBoard:
    """A page of full-width blocks stacked from the top, each BLOCK_HEIGHT px high.

    blocks: (name, attributes) pairs, e.g. ("mail", link("mailto:someone@example.com")).
    first_colour: where in the palette the colours start; give boards of the same test
    different ranges so a screenshot tells them apart.
    The page scrolls nothing and has no hover effect, so a click at centre(name) always hits
    that block and the page looks the same before and after.
    """

    def __init__(self, blocks, title="Link board", first_colour=0):
        colours = PALETTE[first_colour:]
        if len(blocks) > len(colours):
            raise ValueError(f"only {len(colours)} colours left from colour {first_colour}")
        self.title = title
        self._blocks = [
            Block(name, colour, attributes)
            for (name, attributes), colour in zip(blocks, colours)
        ]

    def _block(self, name):
        for index, block in enumerate(self._blocks):
            if block.name == name:
                return index, block
        raise KeyError(f"no block {name!r} on the board")

    def html(self):
        rows = "\n".join(
            _element(block, index * BLOCK_HEIGHT) for index, block in enumerate(self._blocks)
        )
        return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>{html.escape(self.title)}</title>
<style>
html, body {{ margin: 0; height: 100%; overflow: hidden; background: #202020; }}
a {{ position: absolute; left: 0; right: 0; height: {BLOCK_HEIGHT}px; padding-left: 40px;
     box-sizing: border-box; color: #fff; font: 16px/{BLOCK_HEIGHT}px sans-serif;
     text-decoration: none; outline: none; }}
</style></head><body>
{rows}
</body></html>
"""

    def centre(self, name):
        """(x, y) of a block's middle, relative to the page's top left corner."""
        index, _ = self._block(name)
        return BLOCK_HEIGHT * 2, index * BLOCK_HEIGHT + BLOCK_HEIGHT // 2

    def problems(self, page):
        """What keeps a screenshot of the page area from showing this board; empty when it does."""
        problems = []
        for index, block in enumerate(self._blocks):
            seen = page.pixel(SAMPLE_X, index * BLOCK_HEIGHT + BLOCK_HEIGHT // 2)
            if colour_distance(seen, hex_colour(block.colour)) > BLOCK_COLOUR_TOLERANCE:
                problems.append(f"block {block.name!r} shows {seen}, not {block.colour}")
        return problems


def _element(block, top):
    attributes = {**block.attributes, "style": f"top:{top}px;background:{block.colour}"}
    rendered = "".join(
        f' {name}="{html.escape(value, quote=True)}"' for name, value in attributes.items()
    )
    return f"<a{rendered}>{html.escape(block.name)}</a>"


def click(x11, window, position):
    """Moves the pointer to position (relative to window's top left corner) and clicks there."""
    # No --sync: xdotool would wait forever for a move when the pointer is already there.
    geometry = x11.geometry(window)
    x, y = position
    x11.run("xdotool", "mousemove", str(geometry.x + x), str(geometry.y + y),
            "click", "1")


class UnusableBrowser(StandinBrowser):
    """A default http, https and mailto handler that GIO cannot launch, and no other handler.

    StandinBrowser's CANNOT_START alone is not enough where the machine has a browser
    installed: GIO skips a handler whose program is missing and hands the address to the
    installed browser instead. This also removes every installed handler of those schemes
    from the session user's associations.
    """

    def __init__(self, session):
        super().__init__(session, CANNOT_START)
        installed = sorted(_installed_handlers(session.env, exclude=DESKTOP_FILE))
        if installed:
            removed = "".join(
                f"x-scheme-handler/{scheme}={';'.join(installed)};\n" for scheme in SCHEMES
            )
            mimeapps = os.path.join(session.config_home, "mimeapps.list")
            with open(mimeapps, "a", encoding="utf-8") as mime:
                mime.write(f"\n[Removed Associations]\n{removed}")


def _installed_handlers(env, exclude):
    """Desktop ids of the applications in the system's data folders that take http, https or
    mailto addresses."""
    wanted = {f"x-scheme-handler/{scheme}" for scheme in SCHEMES}
    data_dirs = env.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    found = set()
    for data_dir in [env["XDG_DATA_HOME"], *data_dirs.split(":")]:
        applications = os.path.join(data_dir, "applications")
        for folder, _, files in os.walk(applications):
            for file_name in files:
                if not file_name.endswith(".desktop"):
                    continue
                path = os.path.join(folder, file_name)
                desktop_id = os.path.relpath(path, applications).replace(os.sep, "-")
                if desktop_id != exclude and wanted & _mime_types(path):
                    found.add(desktop_id)
    return found


def _mime_types(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as entry:
            for line in entry:
                if line.startswith("MimeType="):
                    return {part.strip() for part in line[len("MimeType="):].split(";")}
    except OSError:
        pass
    return set()
