#!/usr/bin/env python3
"""The freeze watchdog in a paced window session of a game that waits for each VBlank in one loop
(guest/fixtures/vsync_draw.c, a game unit called by the game-boot ROM). While it draws after each
VBlank it is a healthy game, though the watchdog finds it in the same function at the same last
store at nearly every tick: no freeze dump. The same loop drawing nothing is one spin_freeze dump.

Usage: psxcore_vsync_cases.py --draw DRIVER --idle DRIVER --bios ROM --case NAME
"""

import argparse
import collections
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, run_case  # noqa: E402

# The window is paced at the video rate: 480 frames are eight seconds, four times the watchdog's
# two-second window.
FRAMES = 480
RUN_LIMIT_S = 240
SDL_DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
HEARTBEAT = "psx_freeze_heartbeat.json"
# The samples the watchdog classifies together.
WINDOW = 20


def session(driver, args, folder):
    run = Run([driver, "--bios", args.bios, "--host", "--watchdog", "--frames", str(FRAMES)],
              folder, env=SDL_DUMMY, drop_psx_env=True, timeout=RUN_LIMIT_S)
    expect(run.code == 0 and run.crash is None, "the frame limit ends the session", run)
    with open(os.path.join(folder, HEARTBEAT), encoding="utf-8") as f:
        beat = json.load(f)
    # The watchdog's own thread writes the heartbeat at each of its ticks, so the last one trails
    # the session's end by however long a loaded machine kept that thread waiting: it has to have
    # watched most of the session, not its very last frame.
    expect(beat["frame_count"] >= FRAMES // 2, f"{beat['frame_count']} frames", run)
    dumps = []
    for path in sorted(glob.glob(os.path.join(folder, "psx_freeze_dump_*.json"))):
        with open(path, encoding="utf-8") as f:
            dumps.append(json.load(f)["wedge_kind_name"])
    return run, beat, dumps


def case_drawing_guest_no_dump(args, folder):
    run, beat, dumps = session(args.draw, args, folder)
    # The guest really is found in one place: the samples of one window share it.
    ring = beat["ring"]
    expect(len(ring) >= WINDOW, f"{len(ring)} samples", run)
    places = collections.Counter((s["cur_fn"], s["store_pc"], s["dirty_insns"]) for s in ring)
    expect(places.most_common(1)[0][1] >= WINDOW, f"one place at most ticks: {places}", run)
    expect(dumps == [], f"no freeze dump: {dumps}", run)
    expect(beat["automatic_freeze_dumps"] == 0 and beat["suppressed_freeze_events"] == 0, beat, run)


def case_idle_guest_spin_dump(args, folder):
    run, _beat, dumps = session(args.idle, args, folder)
    expect(dumps == ["spin_freeze"], f"one spin_freeze dump: {dumps}", run)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--draw", "--idle", "--bios", "--case"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "vsync_")


if __name__ == "__main__":
    sys.exit(main())
