"""End-to-end harness: the real kestrane-desktop binary in a private X session."""

from . import self_contained

self_contained.install()


from .app import App
from .images import Image, colour_distance, hex_colour, pixel, read_png
from .session import Session
from .standin_browser import CANNOT_START, EXITS_NONZERO, RECORDS, StandinBrowser
from .standin_server import StandinServer
from .waiting import WaitTimeout, poll, wait_until
from .x11 import X11, Geometry

__all__ = [
    "App",
    "CANNOT_START",
    "EXITS_NONZERO",
    "Geometry",
    "Image",
    "RECORDS",
    "Session",
    "StandinBrowser",
    "StandinServer",
    "WaitTimeout",
    "X11",
    "colour_distance",
    "hex_colour",
    "pixel",
    "poll",
    "read_png",
    "wait_until",
]
