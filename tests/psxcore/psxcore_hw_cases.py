#!/usr/bin/env python3
"""End-to-end cases of the hardware behaviour programs: each prints its results over the TTY; a
compiled run and an interpreted run (PSX_FORCE_INTERP=1) must both print the expected lines,
which are worked out from the console's hardware notes.

Runs one psxcore_hw_NAME driver (the game-boot ROM plus the program's game unit) in a fresh
temporary folder per run. Usage:
  psxcore_hw_cases.py --psxcore PATH --bios ROM --case NAME
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect  # noqa: E402

TTY = "tty: "

# The SPU's 16-bit bus: a word store is two halfword stores, a word load joins two halfwords; byte
# loads take their byte of the halfword; a byte store to an even address is a halfword store of
# the register's low half (here 0x56), one to an odd address is lost.
SPU_BUS = [
    "spu sw 00010000 low=00000000 high=00000001 word=00010000",
    "spu sw ABCD1234 low=00001234 high=0000ABCD word=ABCD1234",
    "spu sw FFFF0000 low=00000000 high=0000FFFF word=FFFF0000",
    "spu lb even=00000034 odd=00000012",
    "spu sb odd=00001234 even=00000056",
]

EXPECTED = {
    "spu_bus": SPU_BUS,
}


def tty_lines(run):
    return [line[len(TTY):] for line in run.err.splitlines() if line.startswith(TTY)]


def check(args, interpreted):
    env = {"PSX_FORCE_INTERP": "1"} if interpreted else None
    run = Run([args.psxcore, "--bios", args.bios, "--dump-code-stats"], env=env, drop_psx_env=True)
    how = "interpreted" if interpreted else "compiled"
    expect(run.code == 0, f"{how}: the program ends normally", run)
    insns = int(run.values().get("g_dirty_ram_insns_run", "0"), 0)
    expect((insns > 100) == interpreted, f"{how}: the program ran {how} ({insns} instructions interpreted)", run)
    got = tty_lines(run)
    want = EXPECTED[args.case]
    for i, line in enumerate(want):
        expect(i < len(got) and got[i] == line,
               f"{how}: line {i + 1} is {line!r}, got {got[i] if i < len(got) else None!r}", run)
    expect(len(got) == len(want), f"{how}: {len(want)} lines, got {len(got)}", run)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--case", required=True)
    args = ap.parse_args()
    if args.case not in EXPECTED:
        print(f"unknown case {args.case}", file=sys.stderr)
        return 2
    try:
        for interpreted in (False, True):
            check(args, interpreted)
    except AssertionError as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
