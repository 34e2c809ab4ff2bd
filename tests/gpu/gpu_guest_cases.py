#!/usr/bin/env python3
"""The GPU programs of guest/fixtures (gpu_status.c, gpu_ready.c, gpu_flip.c), each run compiled
and then interpreted (PSX_FORCE_INTERP=1) by its driver in a fresh temporary folder each time:
both runs must print the expected TTY lines, which are worked out from the console's hardware
notes, or from what a real console prints where the two differ (gpu_flip.c).

Usage: gpu_guest_cases.py --psxcore PATH --bios ROM --case gpu_status|gpu_ready|gpu_flip
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import expect_tty_lines  # noqa: E402

def hexes(name, values):
    return "".join(f" {name}={v:08X}" for v in values)


GPU_STATUS = [
    # Unused GP1 commands (0Ah-0Fh, 20h-3Fh and their mirrors) change nothing: after GP1(00) and
    # display on, bits 26 and 28 (ready) alone are set.
    "gp1 unused before=14000000 after=14000000",
    # 43h is a mirror of 03h: the display goes off (bit 23) and on again with C3h.
    "gp1 mirror off=00800000 on=00000000",
    # Unused GP0 opcodes F0h-FEh take one word each; the fill after them draws red.
    "gp0 unused pixel=0000001F",
    # While a large fill is drawn bits 26 and 28 are clear; they are set again when it ends.
    "busy fill drawing=00000000 done=00000001",
    # Between a CPU-to-VRAM transfer's words the GPU takes a block (28) but no command (26);
    # both are set once its pixels are written.
    "busy upload streaming=10000000 done=00000001",
    # u = x + 24 exactly: the left column samples texel 56 (38h) on every row; v is
    # floor(63 (y - 300) / 200). At (100, 350): u = 124, v = 15.
    "exact texels" + hexes("left", [0x8038] * 4 + [0x8138] * 2) + " mid=00008F7C",
    # With GP1(09h) bit 0 a page with GP0(E1h) bit 11 lies beyond the one megabyte: nothing is
    # drawn. Without it the bit is masked away and texel (5, 6) of the texture at x 512 shows.
    "gp1 vram size extended=00000000 masked=00008605",
    # The CLUT cache: kept across a VRAM write to the same CLUT, cleared by GP0(01h), loaded
    # again for another CLUT and for the first one after it.
    "clut cache first=0000001F kept=0000001F cleared=000003E0 other=0000001F back=00007C00",
]


GPU_READY = [
    # Bit 26 is set again once each primitive drawn by CPU writes is done, and with the DMA
    # direction set for a linked list.
    "ready after cpu rect=00000001 triangle=00000001 before list=00000001",
    # Before a linked list is sent, once it has been sent and once its primitives are drawn.
    "ready around list before=00000001 sent=00000001 after=00000001",
    # A primitive drawn while a VRAM-to-CPU transfer still has a pixel to give: bit 26 is set
    # again once it is drawn; bit 27 stays set until the last word is read.
    "ready beside read command=00000001 read=00000001 after=00000000",
]


def texel(u, v):
    """The texel of gpu_flip.c's texture at (u, v): it names itself, bit 15 set."""
    return 0x8000 | v << 8 | (u & 0xFF)


def flip_rect(what, flips, u0, width):
    """A rectangle drawn from texel (u0, 30): its first three pixels, its last column and its
    second row. Flipped in x pixel k samples U0 + 1 - k (wrapped to the page); flipped in y row i
    samples V0 - i."""
    du = -1 if flips & 1 else 1
    dv = -1 if flips & 2 else 1
    first = u0 + 1 if flips & 1 else u0
    row0 = [texel(first + du * i, 30) for i in range(3)]
    return (f"{what} flips={flips:08X}" + hexes("row0", row0) +
            hexes("last", [texel(first + du * (width - 1), 30)]) +
            hexes("row1", [texel(first, 30 + dv)]))


GPU_FLIP = [
    # GPUSTAT bit 15 takes a page's bit 11 (E1h bit 11, a textured polygon's texpage bit 11) only
    # while GP1(09h) bit 0 is set; without it a write leaves bit 15 clear.
    "stat15 gate off e1=00000000 polygon=00000000",
    "stat15 gate on e1=00008000 e1 clear=00000000 polygon=00008000 polygon clear=00000000",
    # Switching GP1(09h) bit 0 off leaves bit 15 as it is; the next E1h write clears it.
    "stat15 gate turned off kept=00008000 e1=00000000",
    # A 4-bit texture (index u & 15, CLUT entry i = 8100h | i) from U0 = 5, 16 pixels wide:
    # unflipped 5, 6, 7 .. 20 (index 4); flipped 6, 5, 4 .. -9 (247 in the page, index 7).
    "flip 4bit flips=00000000" + hexes("row0", [0x8105, 0x8106, 0x8107]) + " last=00008104",
    "flip 4bit flips=00000001" + hexes("row0", [0x8106, 0x8105, 0x8104]) + " last=00008107",
] + [flip_rect("flip rect", flips, 20, 10) for flips in range(4)] + [
    flip_rect("flip sprite16", 1, 20, 16),
    # From U0 = 255 the first pixel samples texel 0.
    flip_rect("flip wrap", 1, 255, 4),
    # The flips are for rectangles only: a 1:1 textured quad samples U0, U0+1.
    "flip quad" + hexes("first", [texel(20, 30)]) + hexes("next", [texel(21, 30)]),
]

EXPECTED = {"gpu_status": GPU_STATUS, "gpu_ready": GPU_READY, "gpu_flip": GPU_FLIP}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--case", required=True, choices=sorted(EXPECTED))
    args = ap.parse_args()
    try:
        expect_tty_lines(args.psxcore, args.bios, EXPECTED[args.case])
    except AssertionError as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
