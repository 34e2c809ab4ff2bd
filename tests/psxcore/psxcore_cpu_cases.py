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

# The interrupt controller's and the MDEC's registers run no code either (the console's log).
FETCHES = ["00800000", "1E000000", "1F800000", "9F800100", "BF800000", "1F801070", "BF801074",
           "1F801820", "BF801824", "1F900000", "1FC80000", "20000000", "C0000000"]
COP0_LINES = (
    [f"{name}: exception {RI}" for name in ("tlbr", "tlbwi", "tlbwr", "tlbp")] +
    [f"mfc0 r{n}: exception {RI}" for n in (0, 1, 2, 4, 10)] +
    [f"mfc0 r{n}: no exception" for n in (12, 16, 31)] +
    [f"cfc0 r{n}: exception {RI}" for n in (32, 63)] +
    # Coprocessor 0 has one command (RFE); the others raise nothing while it is usable (the
    # console's log). It has no moves or branches beyond MFC0, CFC0, MTC0, CTC0; its conditional
    # branches, and its loads and stores with CU0 clear, are refused as an unusable coprocessor.
    [f"cop0 cmd {f}: no exception" for f in ("00", "20", "3f")] +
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


# Coprocessor words under the enable bits (the console's log): each probe starts once and the
# word after it runs; a disabled coprocessor raises Coprocessor Unusable with its number in
# Cause.CE, an enabled one (and coprocessor 0's commands while it is usable) raise nothing.
# Coprocessor 0 is usable in kernel mode, in user mode only with CU0; its loads and stores and
# the other coprocessors need their enable bit in either mode. (name, coprocessor unusable or None)
COP_PROBES = (
    ("cop0 cmd 00 kernel", None), ("cop0 cmd 00 user", 0), ("cop0 cmd 00 user cu0", None),
    ("cop0 cmd 20 kernel", None), ("cop0 cmd 20 user", 0),
    ("cop0 cmd 3f user", 0), ("cop0 cmd 3f user cu0", None),
    ("cop3 kernel", 3), ("cop3 kernel cu3", None), ("lwc3 kernel", 3), ("lwc3 kernel cu3", None),
    ("swc3 kernel", 3), ("swc3 user cu3", None),
    ("bc0f kernel", 0),  # always unusable; CE rewritten after coprocessor 3's
    ("cop1 kernel", 1), ("cop1 kernel cu1", None), ("cop1 cmd kernel", 1),
    ("cop1 cmd user cu1", None), ("lwc1 kernel", 1), ("lwc1 kernel cu1", None),
    ("swc1 kernel", 1), ("swc1 kernel cu1", None),
    ("lwc0 kernel", 0), ("lwc0 kernel cu0", None), ("lwc0 user cu0", None),
    ("swc0 kernel", 0), ("swc0 kernel cu0", None),
    ("mfc2 kernel", 2), ("mfc2 kernel cu2", None), ("cfc2 kernel", 2), ("cfc2 kernel cu2", None),
    ("mtc2 kernel", 2), ("mtc2 kernel cu2", None), ("ctc2 kernel", 2), ("ctc2 kernel cu2", None),
    ("nclip kernel", 2), ("nclip kernel cu2", None), ("nclip user", 2), ("nclip user cu2", None),
    ("lwc2 kernel", 2), ("lwc2 kernel cu2", None), ("swc2 kernel", 2), ("swc2 kernel cu2", None),
)
COP_LINES = (
    [f"{name}: none, started 1, next 1" if cop is None else
     f"{name}: exception {CPU} ce {cop} bd 0, started 1, next 1" for name, cop in COP_PROBES] +
    # In a delay slot: EPC at the branch with Cause.BD; the handler abandons the probe.
    [f"mtc2 slot kernel: exception {CPU} ce 2 bd 1, started 1, next 0",
     # With the GTE disabled its move writes no register and its store no memory.
     "mtc2 disabled: register kept", "swc2 disabled: memory kept", "cop done"])


def case_coprocessors(args, _folder):
    expect_tty_lines(args.psxcore, args.bios, COP_LINES)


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
