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
