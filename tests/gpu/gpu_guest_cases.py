#!/usr/bin/env python3
"""The GPU program of guest/fixtures/gpu_status.c, run compiled and then interpreted
(PSX_FORCE_INTERP=1) by its driver in a fresh temporary folder each time: both runs must print
the expected TTY lines, which are worked out from the console's hardware notes.

Usage: gpu_guest_cases.py --psxcore PATH --bios ROM
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import expect_tty_lines  # noqa: E402

def hexes(name, values):
    return "".join(f" {name}={v:08X}" for v in values)


EXPECTED = [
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    args = ap.parse_args()
    try:
        expect_tty_lines(args.psxcore, args.bios, EXPECTED)
    except AssertionError as e:
        print(f"FAIL gpu_status: {e}", file=sys.stderr)
        return 1
    print("PASS gpu_status")
    return 0


if __name__ == "__main__":
    sys.exit(main())
