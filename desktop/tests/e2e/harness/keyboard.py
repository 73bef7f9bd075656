"""The keyboard of a session's display: the Num Lock state (it changes what a shortcut sends)
and another program holding the app's global shortcut."""

import contextlib
import ctypes
import os
import select
import subprocess

from . import processes
from .app import binary_path
from .waiting import wait_until
from .xlib import load_xlib

# Num Lock is Mod2 in the server's default keymap.
NUM_LOCK_MASK = 1 << 4
STATE_TIMEOUT_SECONDS = 5
GRAB_KEY_ENV = "KESTRANE_GRAB_KEY"
GRAB_KEY_NAME = "e2e_grab_key"
GRABBED_LINE = b"grabbed\n"


def _xlib():
    library = load_xlib()
    window = ctypes.POINTER(ctypes.c_ulong)
    coordinate = ctypes.POINTER(ctypes.c_int)
    library.XQueryPointer.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        window,
        window,
        coordinate,
        coordinate,
        coordinate,
        coordinate,
        ctypes.POINTER(ctypes.c_uint),
    ]
    return library


def modifier_state(display):
    """The modifier and lock bits the X server reports for the pointer now (XQueryPointer)."""
    xlib = _xlib()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        windows = [ctypes.c_ulong() for _ in range(2)]
        coordinates = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        xlib.XQueryPointer(
            connection,
            xlib.XDefaultRootWindow(connection),
            *(ctypes.byref(value) for value in windows + coordinates),
            ctypes.byref(mask),
        )
        return mask.value
    finally:
        xlib.XCloseDisplay(connection)


@contextlib.contextmanager
def num_lock_on(session):
    """Switches Num Lock on for the block and off again after it."""
    _press_num_lock(session, on=True)
    try:
        yield
    finally:
        _press_num_lock(session, on=False)


def _press_num_lock(session, on):
    def matches():
        return bool(modifier_state(session.display) & NUM_LOCK_MASK) == on

    if not matches():
        session.x11.run("xdotool", "key", "Num_Lock")
    wait_until(
        matches, STATE_TIMEOUT_SECONDS, 0.05, f"Num Lock did not turn {'on' if on else 'off'}"
    )


def grab_key_path():
    """The e2e_grab_key tool: $KESTRANE_GRAB_KEY, else next to the app's binary."""
    path = os.environ.get(GRAB_KEY_ENV) or os.path.join(
        os.path.dirname(binary_path()), GRAB_KEY_NAME
    )
    if not os.access(path, os.X_OK):
        raise RuntimeError(
            f"{path} is not an executable file; build target {GRAB_KEY_NAME} or set {GRAB_KEY_ENV}"
        )
    return path


@contextlib.contextmanager
def ctrl_alt_h_held(session):
    """Another X client holds Ctrl+Alt+H (every lock variant) on the root during the block."""
    log_path = session.artifact_path("grab-key.log")
    holder = processes.spawn([grab_key_path()], session.env, log_path, stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([holder.stdout], [], [], STATE_TIMEOUT_SECONDS)
        line = holder.stdout.readline() if ready else b""
        if line != GRABBED_LINE:
            raise RuntimeError(
                f"{GRAB_KEY_NAME} printed {line!r}, not {GRABBED_LINE!r}; see {log_path}"
            )
        yield holder
    finally:
        processes.stop(holder)
        holder.stdout.close()


CONTROL_MASK, ALT_MASK = 1 << 2, 1 << 3


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))


def held_by_another_client(session, keysym, modifiers=CONTROL_MASK | ALT_MASK):
    """Whether another client grabs the key that types `keysym` ("h") in the keymap now, with
    these modifiers: a grab of our own is refused (BadAccess) exactly then, and let go at once."""
    xlib = load_xlib()
    xlib.XStringToKeysym.restype = ctypes.c_ulong
    xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
    xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_int]
    xlib.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
    xlib.XSetErrorHandler.restype = ctypes.c_void_p
    xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    refused = []
    handler = _ERROR_HANDLER(lambda _display, error: refused.append(error.contents.error_code)
                             or 0)
    connection = xlib.XOpenDisplay(session.display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {session.display}")
    previous = xlib.XSetErrorHandler(ctypes.cast(handler, ctypes.c_void_p))
    try:
        # A fresh connection reads the keymap as the server has it now.
        keycode = xlib.XKeysymToKeycode(connection, xlib.XStringToKeysym(keysym.encode()))
        root = xlib.XDefaultRootWindow(connection)
        xlib.XGrabKey(connection, keycode, modifiers, root, 0, 1, 1)
        xlib.XSync(connection, 0)
        if not refused:
            xlib.XUngrabKey(connection, keycode, modifiers, root)
            xlib.XSync(connection, 0)
        return bool(refused)
    finally:
        xlib.XSetErrorHandler(previous)
        xlib.XCloseDisplay(connection)
