"""Reading the PNG files the program writes: their chunks and 8-bit RGB pixels."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunks(path):
    """The (type, data) chunks of a PNG file in order; the CRC of each is checked."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != SIGNATURE:
        raise AssertionError(f"{path} is not a PNG")
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if crc != zlib.crc32(kind + body):
            raise AssertionError(f"{path}: bad CRC in {kind}")
        chunks.append((kind, body))
        pos += 12 + length
    return chunks


def png_chunk_data(path, kind):
    """The data of every chunk of one type, joined."""
    return b"".join(body for k, body in png_chunks(path) if k == kind)


def read_png(path):
    """Decodes an 8-bit RGB PNG into (width, height, rows of (r, g, b) tuples)."""
    width, height, depth, colour = struct.unpack_from(">IIBB", png_chunk_data(path, b"IHDR"))
    if depth != 8 or colour != 2:
        raise AssertionError(f"{path}: expected 8-bit RGB, got depth {depth} type {colour}")
    raw = zlib.decompress(png_chunk_data(path, b"IDAT"))
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * 3 : x * 3 + 3]) for x in range(width)])
        prev = line
    return width, height, rows
