"""Screenshots as RGB pixels: reading PPM/PNG, writing PNG, comparing colours (stdlib only)."""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Image:
    """An 8-bit RGB raster, rows top to bottom."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError(f"{len(rgb)} bytes do not make a {width}x{height} RGB image")
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) is outside the {self.width}x{self.height} image")
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset : offset + 3])

    def crop(self, x, y, width, height):
        """The part at (x, y) of the given size, clipped to the image."""
        left, top = max(0, x), max(0, y)
        right, bottom = min(self.width, x + width), min(self.height, y + height)
        if right <= left or bottom <= top:
            raise ValueError(f"crop {width}x{height}+{x}+{y} misses the image")
        rows = (
            self.rgb[(row * self.width + left) * 3 : (row * self.width + right) * 3]
            for row in range(top, bottom)
        )
        return Image(right - left, bottom - top, b"".join(rows))

    def save_png(self, path):
        stride = self.width * 3
        raw = b"".join(
            b"\0" + self.rgb[row * stride : (row + 1) * stride] for row in range(self.height)
        )
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(PNG_SIGNATURE)
            for kind, data in ((b"IHDR", header), (b"IDAT", zlib.compress(raw, 6)), (b"IEND", b"")):
                out.write(struct.pack(">I", len(data)) + kind + data)
                out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def parse_ppm(data):
    """Decodes a binary PPM (P6, maxval 255) as written by `import ... ppm:-`."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position : position + 1].isspace():
            position += 1
        if data[position : position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise ValueError(f"unsupported PPM ({magic!r}, maxval {maxval})")
    pixels = data[position + 1 : position + 1 + width * height * 3]
    return Image(width, height, pixels)


_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def _unfilter(raw, width, height, bytes_per_pixel):
    stride = width * bytes_per_pixel
    previous = bytearray(stride)
    rows = []
    position = 0
    for _ in range(height):
        kind = raw[position]
        row = bytearray(raw[position + 1 : position + 1 + stride])
        position += 1 + stride
        if kind == 1:
            for i in range(bytes_per_pixel, stride):
                row[i] = (row[i] + row[i - bytes_per_pixel]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = row[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
                b = previous[i]
                c = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + predictor) & 0xFF
        elif kind != 0:
            raise ValueError(f"unknown PNG filter {kind}")
        rows.append(row)
        previous = row
    return rows


def read_png(path):
    """Decodes an 8-bit, non-interlaced PNG of any colour type into RGB (alpha is dropped)."""
    with open(path, "rb") as source:
        data = source.read()
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError(f"{path} is not a PNG")
    position = len(PNG_SIGNATURE)
    compressed = bytearray()
    palette = b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position : position + 4])
        kind = data[position + 4 : position + 8]
        body = data[position + 8 : position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if depth != 8 or interlace != 0 or colour not in _CHANNELS:
        raise ValueError(f"unsupported PNG (depth {depth}, colour {colour}, interlace {interlace})")
    channels = _CHANNELS[colour]
    rows = _unfilter(zlib.decompress(bytes(compressed)), width, height, channels)
    rgb = bytearray()
    for row in rows:
        if colour == 2:
            rgb += row
        elif colour == 6:
            del row[3::4]
            rgb += row
        elif colour in (0, 4):
            for grey in row[::channels]:
                rgb += bytes((grey, grey, grey))
        else:
            for index in row:
                rgb += palette[index * 3 : index * 3 + 3]
    return Image(width, height, rgb)


def pixel(png_path, x, y):
    """The (r, g, b) of one pixel of a PNG file."""
    return read_png(png_path).pixel(x, y)


def hex_colour(text):
    """"#2b3f6b" -> (43, 63, 107)."""
    value = text.lstrip("#")
    return tuple(int(value[i : i + 2], 16) for i in (0, 2, 4))


def colour_distance(first, second):
    """The largest difference over the three channels."""
    return max(abs(a - b) for a, b in zip(first, second))


def runs(rows):
    """Sorted row numbers grouped into [first, last] runs of consecutive rows."""
    grouped = []
    for row in rows:
        if grouped and grouped[-1][1] == row - 1:
            grouped[-1][1] = row
        else:
            grouped.append([row, row])
    return grouped


def band_rows(image, x, colour, height, colour_tolerance=12, size_tolerance=4):
    """(top, bottom) of the first run of rows of about height whose pixel at x is colour (a
    page's pill button seen down one column), or None."""
    matching = [y for y in range(image.height)
                if colour_distance(image.pixel(x, y), colour) <= colour_tolerance]
    for first, last in runs(matching):
        if abs(last - first + 1 - height) <= size_tolerance:
            return first, last
    return None
