"""Xlib through ctypes, for the few checks the command-line X tools cannot make."""

import ctypes
import ctypes.util


def load_xlib():
    """libX11 with the calls every user of it makes declared: opening and closing a display and
    finding its root window. Callers declare the rest of what they call."""
    library = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    library.XOpenDisplay.restype = ctypes.c_void_p
    library.XOpenDisplay.argtypes = [ctypes.c_char_p]
    library.XDefaultRootWindow.restype = ctypes.c_ulong
    library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    library.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    library.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return library
