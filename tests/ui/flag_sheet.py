"""Country-flag sheets for the launcher's tests: RGBA PNG files of 26 x 26 cells (row = first
letter, column = second letter), transparent except the cells given."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
LETTERS = 26
RGBA_COLOUR_TYPE = 6
BIT_DEPTH = 8


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_flag_sheet(path, width, height, cells=None):
    """Writes a width x height RGBA PNG whose cells (a dict {"US": (r, g, b, a)}) are filled.

    Cells are width // 26 by height // 26 pixels; rows are compressed one by one, so large
    transparent sheets stay cheap to write."""
    cell_w, cell_h = width // LETTERS, height // LETTERS
    fills = {}
    for code, rgba in (cells or {}).items():
        row, column = ord(code[0]) - ord("A"), ord(code[1]) - ord("A")
        fills.setdefault(row, []).append((column, bytes(rgba)))
    clear_line = b"\0" + b"\0" * (width * 4)
    packer = zlib.compressobj(6)
    data = bytearray()
    for y in range(height):
        row = y // cell_h if cell_h else LETTERS
        line = clear_line
        if row in fills:
            pixels = bytearray(clear_line[1:])
            for column, rgba in fills[row]:
                start = column * cell_w * 4
                pixels[start : start + cell_w * 4] = rgba * cell_w
            line = b"\0" + bytes(pixels)
        data += packer.compress(line)
    data += packer.flush()
    header = struct.pack(">IIBBBBB", width, height, BIT_DEPTH, RGBA_COLOUR_TYPE, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", bytes(data)))
        f.write(_chunk(b"IEND", b""))
