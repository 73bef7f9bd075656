"""The server side of a WebSocket (RFC 6455), as far as a stand-in that only pushes text needs:
the handshake's accept key and unmasked text frames."""

import base64
import hashlib
import struct

_HANDSHAKE_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
_FINAL_TEXT_FRAME = 0x81


def accept_key(client_key):
    """The Sec-WebSocket-Accept answer to a client's Sec-WebSocket-Key."""
    digest = hashlib.sha1((client_key.strip() + _HANDSHAKE_GUID).encode("ascii")).digest()
    return base64.b64encode(digest).decode("ascii")


def text_frame(text):
    """One final text frame from server to client (servers never mask)."""
    payload = text.encode("utf-8")
    length = len(payload)
    if length < 126:
        header = struct.pack("!BB", _FINAL_TEXT_FRAME, length)
    elif length < 1 << 16:
        header = struct.pack("!BBH", _FINAL_TEXT_FRAME, 126, length)
    else:
        header = struct.pack("!BBQ", _FINAL_TEXT_FRAME, 127, length)
    return header + payload


OPCODE_TEXT = 0x1
OPCODE_CLOSE = 0x8
OPCODE_PING = 0x9
OPCODE_PONG = 0xA


def frame(opcode, payload=b""):
    """One final frame of any opcode from server to client."""
    length = len(payload)
    first = 0x80 | opcode
    if length < 126:
        header = struct.pack("!BB", first, length)
    elif length < 1 << 16:
        header = struct.pack("!BBH", first, 126, length)
    else:
        header = struct.pack("!BBQ", first, 127, length)
    return header + payload


def _read_exactly(stream, count):
    data = stream.read(count)
    if len(data) != count:
        raise EOFError("the client closed the connection")
    return data


def read_frame(stream):
    """The next (opcode, payload) a client sent; its frames are masked. Fragmented messages are
    not used by browsers for short texts and are not put together here."""
    first, second = _read_exactly(stream, 2)
    length = second & 0x7F
    if length == 126:
        (length,) = struct.unpack("!H", _read_exactly(stream, 2))
    elif length == 127:
        (length,) = struct.unpack("!Q", _read_exactly(stream, 8))
    mask = _read_exactly(stream, 4) if second & 0x80 else b"\0\0\0\0"
    payload = bytearray(_read_exactly(stream, length))
    for index in range(length):
        payload[index] ^= mask[index % 4]
    return first & 0x0F, bytes(payload)
