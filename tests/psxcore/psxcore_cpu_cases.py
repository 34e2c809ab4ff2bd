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
from psxcore_run import expect_tty_lines, run_case  # noqa: E402

RI = 10  # Reserved Instruction
CPU = 11  # Coprocessor Unusable
IBE = 6  # bus error on an instruction fetch
SYS = 8  # system call

FETCHES = ["00800000", "1E000000", "1F800000", "9F800100", "BF800000", "1F900000", "1FC80000", "20000000", "C0000000"]
COP0_LINES = (
    [f"{name}: exception {RI}" for name in ("tlbr", "tlbwi", "tlbwr", "tlbp")] +
    [f"mfc0 r{n}: exception {RI}" for n in (0, 1, 2, 4, 10)] +
    [f"mfc0 r{n}: no exception" for n in (12, 16, 31)] +
    [f"cfc0 r{n}: exception {RI}" for n in (32, 63)] +
    # Coprocessor 0 has one command (RFE) and no moves or branches beyond MFC0, CFC0, MTC0, CTC0;
    # its conditional branches, loads and stores are refused as an unusable coprocessor.
    [f"cop0 cmd {f}: exception {RI}" for f in ("00", "20", "3f")] +
    [f"cop0 rs {n}: exception {RI}" for n in (1, 3, 15)] +
    [f"{name}: exception {CPU}" for name in ("bc0f", "bc0t", "lwc0", "swc0")] +
    [f"fetch {a} epc {a}: exception {IBE}" for a in FETCHES] +
    # A move to Cause changes its two software-interrupt bits alone.
    [f"mtc0 r13 {v:08X}: software {(v >> 8) & 3}, rest kept"
     for v in (0xFFFFFFFF, 0xFFFFFCFF, 0x00000100, 0x00000200)] +
    ["cop0 done"])

# Counter 2 restarts at a mode write and holds at 0 for two ticks; an I/O read takes five cycles
# with its issue, and the count is taken as the bus access ends. NOPs between the write and the
# read add one each: N NOPs read N + 2.
DELAYS = (0, 1, 2, 4, 8, 32)
TIMER_LINES = [f"delay {n}: {n + 2}" for n in DELAYS] + ["timer done"]

# An exception in a branch delay slot: EPC at the branch (its offset in the probe, whose first word
# is a NOP) and Cause.BD set, whether the branch is taken or not; outside a slot EPC at the word.
SLOT_LINES = [
    f"unslotted: exception {RI} epc +4 bd 0",
    f"beq taken: exception {RI} epc +4 bd 1",
    f"bne not taken: exception {RI} epc +4 bd 1",
    f"bltzal taken: exception {RI} epc +8 bd 1",
    f"j: exception {RI} epc +4 bd 1",
    f"jr: exception {RI} epc +4 bd 1",
    f"jalr: exception {RI} epc +16 bd 1",
    f"syscall: exception {SYS} epc +8 bd 1",
    "slot done",
]


def case_cop0_and_fetch(args, _folder):
    expect_tty_lines(args.psxcore, args.bios, COP0_LINES)


def case_timer_delays(args, _folder):
    expect_tty_lines(args.psxcore, args.bios, TIMER_LINES)


def case_delay_slots(args, _folder):
    expect_tty_lines(args.psxcore, args.bios, SLOT_LINES)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "cpu_")


if __name__ == "__main__":
    sys.exit(main())
