#!/usr/bin/env python3
"""End-to-end cases of the idle-loop skip, precise slices and the statistics dump.

Runs a psxcore driver (psxcore_idle, or psxcore_slice for slices_same_ram) in a fresh temporary
folder per run. Usage:
  psxcore_idle_slice_cases.py --psxcore PATH --case NAME fixture_idle=PATH|fixture_game_boot=PATH
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, image_map  # noqa: E402

STAT_NAMES = ("g_idle_skip_count", "g_idle_skip_cycles", "g_slice_fired", "g_slice_irq_taken",
              "poll_skip_steps", "poll_skip_passes", "poll_skip_wait_steps",
              "poll_skip_wait_passes")


def stats_run(exe, image, env):
    """A run with the RAM and the statistics dumped; `stats` holds the counters by name."""
    run = Run([exe, "--bios", image, "--dump-ram", "ram.bin", "--dump-stats"], env=env, drop_psx_env=True)
    run.stats = {name: int(value) for name, value in run.values().items() if name in STAT_NAMES}
    return run


def case_idle_skip_same_ram(args, images):
    plain = stats_run(args.psxcore, images["fixture_idle"], {})
    skipping = stats_run(args.psxcore, images["fixture_idle"], {"PSX_IDLE_SKIP": "1"})
    for run in (plain, skipping):
        expect(run.code == 0, "the ROM ends normally", run)
        expect(int.from_bytes(run.ram[0x108:0x10C], "little") == 12, "twelve waits ended", run)
    expect(plain.stats["g_idle_skip_count"] == 0, "nothing is skipped without the switch", plain)
    expect(skipping.stats["g_idle_skip_count"] > 0, "the polling loop is skipped", skipping)
    expect(skipping.stats["g_idle_skip_cycles"] > 0, "skipped cycles are counted", skipping)
    expect(plain.ram == skipping.ram, "the skip leaves the same RAM", skipping)


def case_dump_stats_lines(args, images):
    run = stats_run(args.psxcore, images["fixture_idle"], {"PSX_IDLE_SKIP": "0"})
    expect(run.code == 0, "the ROM ends normally", run)
    names = [line.partition("=")[0] for line in run.out.splitlines() if "=" in line]
    expect(names == list(STAT_NAMES), "eight name=value lines in order", run)
    expect(all(v == 0 for v in run.stats.values()), "all counters are 0 with both switches off", run)


def case_slices_same_ram(args, images):
    compiled = stats_run(args.psxcore, images["fixture_game_boot"], {})
    sliced = stats_run(args.psxcore, images["fixture_game_boot"], {"PSX_PRECISE_SLICE": "1"})
    for run in (compiled, sliced):
        expect(run.code == 0, "the boot ROM ends normally", run)
        expect(int.from_bytes(run.ram[0x100000:0x100004], "little") == 40, "40 interrupts", run)
        expect(int.from_bytes(run.ram[0x100004:0x100008], "little") == 0x600D, "done", run)
    expect(compiled.stats["g_slice_fired"] == 0, "no slices without the switch", compiled)
    expect(sliced.stats["g_slice_fired"] > 0, "blocks were sliced", sliced)
    expect(sliced.stats["g_slice_irq_taken"] > 0, "interrupts landed inside slices", sliced)
    expect(compiled.ram == sliced.ram, "slicing leaves the same RAM", sliced)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("images", nargs="*")
    args = parser.parse_args()
    images = image_map(args.images)
    globals()["case_" + args.case](args, images)
    print(f"{args.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
