"""Records what a part of the screen shows, frame after frame, as fast as the X server hands
out pictures: enough to catch a flash that lasts one paint, which screenshots taken with
`import` miss."""

import ctypes
import threading
import time
from collections import namedtuple

from .images import Image
from .xlib import load_xlib

ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
Z_PIXMAP = 2

Frame = namedtuple("Frame", "seconds image")


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
        ("obdata", ctypes.c_void_p),
        ("create_image", ctypes.c_void_p),
        ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
    ]


def _xlib():
    library = load_xlib()
    library.XGetImage.restype = ctypes.POINTER(_XImage)
    library.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    return library


def _rgb(image):
    """The RGB bytes of a 24/32-bit little-endian ZPixmap (what Xvfb's 24-bit screen gives)."""
    x_image = image.contents
    if x_image.bits_per_pixel != 32 or x_image.byte_order != 0:
        raise RuntimeError(f"unexpected X image: {x_image.bits_per_pixel} bpp, "
                           f"byte order {x_image.byte_order}")
    raw = ctypes.string_at(x_image.data, x_image.bytes_per_line * x_image.height)
    rows = []
    for row in range(x_image.height):
        line = raw[row * x_image.bytes_per_line : row * x_image.bytes_per_line + x_image.width * 4]
        rgb = bytearray(x_image.width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    return b"".join(rows)


class FrameRecorder:
    """Use as a context manager: records the rectangle (x, y, width, height) of the screen on a
    thread of its own from entry to exit; `frames` then holds every picture that differed from
    the one before it, with its time since entry."""

    def __init__(self, display, rectangle, limit=400):
        self._display = display
        self._rectangle = rectangle
        self._limit = limit
        self._stop = threading.Event()
        self._thread = None
        self.frames = []
        self.error = None

    def __enter__(self):
        self._thread = threading.Thread(target=self._record, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc_info):
        self._stop.set()
        self._thread.join()
        if self.error:
            raise self.error
        return False

    def _record(self):
        try:
            xlib = _xlib()
            connection = xlib.XOpenDisplay(self._display.encode())
            if not connection:
                raise RuntimeError(f"cannot open display {self._display}")
            try:
                self._loop(xlib, connection)
            finally:
                xlib.XCloseDisplay(connection)
        except Exception as error:  # reported on exit, in the test's thread
            self.error = error

    def _loop(self, xlib, connection):
        x, y, width, height = self._rectangle
        root = xlib.XDefaultRootWindow(connection)
        started = time.monotonic()
        last = None
        while not self._stop.is_set() and len(self.frames) < self._limit:
            image = xlib.XGetImage(connection, root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
            if not image:
                raise RuntimeError("XGetImage failed")
            try:
                rgb = _rgb(image)
            finally:
                image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))
            if rgb != last:
                self.frames.append(Frame(time.monotonic() - started, Image(width, height, rgb)))
                last = rgb
