#!/usr/bin/env python3
"""End-to-end cases of psxcore's GPU dumps on the ordering-table fixture ROM.

Usage: psxcore_gpu_cases.py --psxcore PATH --case NAME fixture_gpu_ot=PATH
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """Decodes an 8-bit RGB PNG into (width, height, rows of (r, g, b) tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            if depth != 8 or colour != 2:
                raise AssertionError(f"{path}: expected 8-bit RGB, got depth {depth} type {colour}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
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


def run(psxcore, folder, *args):
    proc = subprocess.run([psxcore, *args], cwd=folder, capture_output=True, text=True, timeout=60)
    return proc


def expect(cond, what, proc=None):
    if not cond:
        detail = "" if proc is None else f"\nexit {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
        raise AssertionError(what + detail)


BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)


def case_ordering_table_frame(args, folder):
    proc = run(args.psxcore, folder, "--bios", args.images["fixture_gpu_ot"],
               "--dump-display", "display.png", "--dump-vram", "vram.png", "--dump-ram", "ram.bin")
    expect(proc.returncode == 0, "the ordering-table ROM ends normally", proc)
    with open(os.path.join(folder, "ram.bin"), "rb") as f:
        f.seek(0x100)
        madr = struct.unpack("<I", f.read(4))[0]
    expect(madr == 0xFFFFFF, f"channel 2 MADR ends at the list end (got 0x{madr:08X})", proc)

    width, height, rows = read_png(os.path.join(folder, "display.png"))
    expect((width, height) == (320, 240), f"the display is 320 x 240 (got {width} x {height})")
    for (x, y), colour in {(5, 5): BLUE, (20, 20): RED, (10, 10): RED, (100, 10): BLUE,
                           (210, 60): GREEN, (259, 89): GREEN, (260, 90): BLUE,
                           (319, 239): BLUE}.items():
        expect(rows[y][x] == colour, f"display pixel ({x}, {y}) is {colour} (got {rows[y][x]})")

    width, height, rows = read_png(os.path.join(folder, "vram.png"))
    expect((width, height) == (1024, 512), f"the VRAM dump is 1024 x 512 (got {width} x {height})")
    expect(rows[20][20] == RED and rows[0][320] == (0, 0, 0), "VRAM holds the frame and only it")


def case_dump_failure(args, folder):
    # The dump of an unwritable path fails with exit 1 and a message.
    proc = run(args.psxcore, folder, "--bios", args.images["fixture_gpu_ot"],
               "--dump-display", os.path.join(folder, "no-such-folder", "d.png"))
    expect(proc.returncode == 1 and "cannot write display dump" in proc.stderr,
           "an unwritable display dump is reported", proc)


CASES = {"ordering_table_frame": case_ordering_table_frame, "dump_failure": case_dump_failure}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("images", nargs="*")
    args = parser.parse_args()
    args.images = dict(item.split("=", 1) for item in args.images)
    with tempfile.TemporaryDirectory() as folder:
        CASES[args.case](args, folder)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
