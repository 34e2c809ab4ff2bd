#!/usr/bin/env python3
"""An exception storm inside the guest's handler (guest/fixtures/cpu_storm.S) booted from a disc
by psxcore_boot: video timing keeps raising VBlank, --frames still ends the run, and the freeze
watchdog reports the storm as such."""

import argparse
import glob
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "boot"))
from boot_cases import make_iso  # noqa: E402
from psxcore_run import Run, expect, run_case  # noqa: E402

# Only catches a hung run (the storm used to hold VBlank for ever); a loaded machine is slow.
RUN_LIMIT_S = 240
# Where the fixture counts the VBlanks its handler saw (the first word of its data page).
VBLANKS_SEEN = 0x80011000
FRAME_LIMITS = (120, 240)
# The watchdog classifies two seconds of samples: each frame from the second on is held 20 ms,
# so the storm's frames span several windows whatever the machine's speed.
WATCHDOG_FRAMES = 300
STALL = "2:20:400"


def storm_disc(args, folder):
    with open(args.exe, "rb") as f:
        exe = f.read()
    cnf = b"BOOT = cdrom:\\PROG.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
    here = os.getcwd()
    os.chdir(folder)
    try:
        return make_iso(args.genisoimage, {"SYSTEM.CNF": cnf, "PROG.EXE": exe})
    finally:
        os.chdir(here)


def boot(args, folder, frames, extra=()):
    disc = storm_disc(args, folder)
    return Run([args.psxcore, "--bios", args.bios, "--disc", disc, "--frames", str(frames)] +
               list(extra), folder, timeout=RUN_LIMIT_S)


def case_frame_limit(args, folder):
    # The handler counts every VBlank raised after the boot; the boot's own frames are the same
    # in each run, so the counts differ by exactly the difference of the limits.
    seen = []
    for frames in FRAME_LIMITS:
        p = boot(args, folder, frames, ["--dump-ram", "ram.bin"])
        expect(p.code == 0 and p.crash is None, f"--frames {frames} ends the run cleanly", p)
        count = p.word(VBLANKS_SEEN)
        expect(0 < count < frames, f"the handler saw {count} of {frames} VBlanks", p)
        seen.append(count)
    expect(seen[1] - seen[0] == FRAME_LIMITS[1] - FRAME_LIMITS[0], f"VBlanks seen {seen}")


def case_watchdog_dump(args, folder):
    p = boot(args, folder, WATCHDOG_FRAMES, ["--watchdog", "--stall", STALL])
    expect(p.code == 0 and p.crash is None, "the run ends at its frame limit", p)
    found = sorted(glob.glob(os.path.join(folder, "psx_freeze_dump_*.json")))
    kinds = []
    for path in found:
        with open(path, encoding="utf-8") as f:
            kinds.append(json.load(f)["wedge_kind_name"])
    expect(kinds == ["reentry_storm"], f"one dump, of the storm: {kinds}", p)
    with open(os.path.join(folder, "psx_freeze_heartbeat.json"), encoding="utf-8") as f:
        beat = json.load(f)
    expect(beat["in_exception"] == 1 and beat["exception_entries"] == 1, beat)
    expect(beat["vblank_raise_count"] > WATCHDOG_FRAMES // 2, beat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--genisoimage", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "storm_")


if __name__ == "__main__":
    sys.exit(main())
