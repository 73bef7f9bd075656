"""Paints the session's desktop (the root window's background) in one colour, so that a picture of
the screen tells the desktop apart from a black window."""

import ctypes

from .xlib import load_xlib


def _xlib():
    library = load_xlib()
    library.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    library.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return library


def paint_desktop(display, rgb):
    """Gives the root window of display the background colour rgb (Xvfb's 24-bit TrueColor
    screen takes the pixel value 0xRRGGBB); it stays after this connection closes."""
    xlib = _xlib()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        root = xlib.XDefaultRootWindow(connection)
        red, green, blue = rgb
        xlib.XSetWindowBackground(connection, root, (red << 16) | (green << 8) | blue)
        xlib.XClearWindow(connection, root)
        xlib.XSync(connection, 0)
    finally:
        xlib.XCloseDisplay(connection)
