"""Paints the session's desktop (the root window's background) in one colour, so that a picture of
the screen tells the desktop apart from a black window."""

import ctypes
import ctypes.util


def _xlib():
    library = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    library.XOpenDisplay.restype = ctypes.c_void_p
    library.XOpenDisplay.argtypes = [ctypes.c_char_p]
    library.XDefaultRootWindow.restype = ctypes.c_ulong
    library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    library.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    library.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    library.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    library.XCloseDisplay.argtypes = [ctypes.c_void_p]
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
