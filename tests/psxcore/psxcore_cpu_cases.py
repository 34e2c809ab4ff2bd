#!/usr/bin/env python3
"""CPU and root-counter behaviours of the console, from test programs of our own (game units in
guest/fixtures called by the game boot ROM) that print one line per probe over the TTY. Each case
runs its driver compiled and interpreted (PSX_FORCE_INTERP=1); both must print the lines the
hardware notes give.

Usage: psxcore_cpu_cases.py --psxcore DRIVER --bios ROM --case NAME
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, run_case  # noqa: E402

RI = 10  # Reserved Instruction
IBE = 6  # bus error on an instruction fetch

FETCHES = ["00800000", "1E000000", "1F800000", "9F800100", "BF800000", "1F900000", "1FC80000", "20000000", "C0000000"]
COP0_LINES = (
    [f"{name}: exception {RI}" for name in ("tlbr", "tlbwi", "tlbwr", "tlbp")] +
    [f"mfc0 r{n}: exception {RI}" for n in (0, 1, 2, 4, 10)] +
    [f"mfc0 r{n}: no exception" for n in (12, 16, 31)] +
    [f"cfc0 r{n}: exception {RI}" for n in (32, 63)] +
    [f"fetch {a} epc {a}: exception {IBE}" for a in FETCHES] +
    ["cop0 done"])

# Counter 2 restarts at a mode write and holds at 0 for two ticks; an I/O read takes five cycles
# with its issue, and the count is taken as the bus access ends. NOPs between the write and the
# read add one each: N NOPs read N + 2.
DELAYS = (0, 1, 2, 4, 8, 32)
TIMER_LINES = [f"delay {n}: {n + 2}" for n in DELAYS] + ["timer done"]


def tty_lines(run):
    return [line[len("tty: "):] for line in run.err.splitlines() if line.startswith("tty: ")]


def both_ways(args):
    """The program's lines, compiled and interpreted; each run must end normally."""
    runs = {}
    for how, env in (("compiled", {}), ("interpreted", {"PSX_FORCE_INTERP": "1"})):
        run = Run([args.psxcore, "--bios", args.bios, "--dump-code-stats"], env=env,
                  drop_psx_env=True)
        expect(run.code == 0 and run.crash is None, f"the {how} run ends normally", run)
        runs[how] = run
    return runs


def case_cop0_and_fetch(args, _folder):
    for how, run in both_ways(args).items():
        expect(tty_lines(run) == COP0_LINES, f"{how}: {tty_lines(run)}", run)


def case_timer_delays(args, _folder):
    for how, run in both_ways(args).items():
        expect(tty_lines(run) == TIMER_LINES, f"{how}: {tty_lines(run)}", run)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "cpu_")


if __name__ == "__main__":
    sys.exit(main())
