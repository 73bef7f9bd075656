"""A seat keyboard for the sway session: one virtual keyboard (zwp_virtual_keyboard_v1) with the
US layout, held for the whole session as a user's keyboard is, that types what it is told.

Reads commands on standard input, one a line: "type TEXT" or "key NAME" (a name of KEY_NAMES);
answers each with "done" once the compositor has taken the keys (a wl_display.sync round trip).
Prints "ready" once the keyboard exists. Speaks the Wayland wire protocol itself: the standard
library has no Wayland client.
"""

import array
import os
import socket
import struct
import sys
import time

KEYMAP = """xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols { include "pc+us+inet(evdev)" };
};
"""
# Linux input event codes of the US layout's keys.
LETTER_CODES = dict(zip("qwertyuiop", range(16, 26))) | dict(zip("asdfghjkl", range(30, 39))) \
    | dict(zip("zxcvbnm", range(44, 51)))
DIGIT_CODES = dict(zip("1234567890", range(2, 12)))
PLAIN_CODES = {**LETTER_CODES, **DIGIT_CODES, "-": 12, "=": 13, ";": 39, ".": 52, "/": 53,
               " ": 57}
SHIFTED_CODES = {**{letter.upper(): code for letter, code in LETTER_CODES.items()}, ":": 39,
                 "_": 12, "?": 53}
KEY_NAMES = {"Return": 28, "Escape": 1, "Tab": 15, "BackSpace": 14}
SHIFT_CODE = 42
SHIFT_MASK = 1
PRESSED, RELEASED = 1, 0
XKB_V1 = 1

DISPLAY_ID, REGISTRY_ID = 1, 2


class Connection:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY",
                                                                           "wayland-0"))
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(path)
        self._buffer = b""
        self._next_id = 3
        self.globals = {}

    def new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def send(self, object_id, opcode, payload=b"", fds=()):
        header = struct.pack("<II", object_id, (8 + len(payload)) << 16 | opcode)
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self._socket.sendmsg([header + payload], ancillary)

    def events(self):
        """The next event: (object id, opcode, payload)."""
        while True:
            if len(self._buffer) >= 8:
                object_id, size_opcode = struct.unpack_from("<II", self._buffer)
                size = size_opcode >> 16
                if len(self._buffer) >= size:
                    payload = self._buffer[8:size]
                    self._buffer = self._buffer[size:]
                    return object_id, size_opcode & 0xFFFF, payload
            chunk = self._socket.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            self._buffer += chunk

    def roundtrip(self):
        """Sends wl_display.sync and reads events until its callback is done."""
        callback = self.new_id()
        self.send(DISPLAY_ID, 0, struct.pack("<I", callback))
        while True:
            object_id, opcode, payload = self.events()
            if object_id == callback:
                return
            if object_id == DISPLAY_ID and opcode == 0:
                _, code = struct.unpack_from("<II", payload)
                raise RuntimeError(f"Wayland protocol error {code}: {string_at(payload, 8)}")
            if object_id == REGISTRY_ID and opcode == 0:
                name, = struct.unpack_from("<I", payload)
                interface = string_at(payload, 4)
                self.globals.setdefault(interface, name)


def string_at(payload, offset):
    length, = struct.unpack_from("<I", payload, offset)
    return payload[offset + 4:offset + 4 + length - 1].decode()


def wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def bind(connection, interface, version):
    object_id = connection.new_id()
    connection.send(REGISTRY_ID, 0, struct.pack("<I", connection.globals[interface])
                    + wire_string(interface) + struct.pack("<II", version, object_id))
    return object_id


class Keyboard:
    def __init__(self):
        self.connection = Connection()
        self.connection.send(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))
        self.connection.roundtrip()
        seat = bind(self.connection, "wl_seat", 1)
        manager = bind(self.connection, "zwp_virtual_keyboard_manager_v1", 1)
        self.id = self.connection.new_id()
        self.connection.send(manager, 0, struct.pack("<II", seat, self.id))
        keymap = KEYMAP.encode() + b"\0"
        fd = os.memfd_create("keymap")
        os.write(fd, keymap)
        self.connection.send(self.id, 0, struct.pack("<II", XKB_V1, len(keymap)), fds=[fd])
        os.close(fd)
        self.connection.roundtrip()

    def _key(self, code, state):
        now = int(time.monotonic() * 1000) & 0xFFFFFFFF
        self.connection.send(self.id, 1, struct.pack("<III", now, code, state))

    def _shift(self, down):
        self._key(SHIFT_CODE, PRESSED if down else RELEASED)
        self.connection.send(self.id, 2, struct.pack("<IIII", SHIFT_MASK if down else 0, 0, 0, 0))

    def press(self, code, shifted=False):
        if shifted:
            self._shift(True)
        self._key(code, PRESSED)
        self._key(code, RELEASED)
        if shifted:
            self._shift(False)

    def type(self, text):
        for char in text:
            if char in PLAIN_CODES:
                self.press(PLAIN_CODES[char])
            elif char in SHIFTED_CODES:
                self.press(SHIFTED_CODES[char], shifted=True)
            else:
                raise ValueError(f"no key types {char!r}")


def main():
    keyboard = Keyboard()
    print("ready", flush=True)
    for line in sys.stdin:
        command, _, argument = line.rstrip("\n").partition(" ")
        if command == "type":
            keyboard.type(argument)
        elif command == "key":
            keyboard.press(KEY_NAMES[argument])
        keyboard.connection.roundtrip()
        print("done", flush=True)


if __name__ == "__main__":
    main()
