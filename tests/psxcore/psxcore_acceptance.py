#!/usr/bin/env python3
"""End-to-end cases of the psxcore driver on the fixture ROMs.

Each case runs psxcore in a fresh temporary working folder (it writes psx_crash.txt there) and
checks the exit code and the messages. Usage:
  psxcore_acceptance.py --psxcore PATH --case NAME fixture_sum=PATH fixture_break=PATH ...
"""

import argparse
import binascii
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, image_map, run_case  # noqa: E402

BIOS_SIZE = 0x80000


def expect_crash(run, text):
    expect(run.code == 1, "a fatal halt exits 1", run)
    expect(run.crash is not None and text in run.crash, f"psx_crash.txt holds {text!r}", run)


def case_sum(env):
    run = env.psxcore("--bios", env.images["fixture_sum"], "--dump-ram", "ram.bin")
    expect(run.code == 0, "the sum ROM ends normally", run)
    expect(len(run.ram) >= 0x104, "the RAM dump covers 0x100", run)
    word = run.word(0x100)
    expect(word == 0x13BA, f"RAM word 0x100 is 0x13BA (got 0x{word:08X})", run)


def case_dump_regs(env):
    run = env.psxcore("--bios", env.images["fixture_sum"], "--dump-regs")
    expect(run.code == 0, "the sum ROM ends normally", run)
    lines = run.regs()
    expect(len(lines) == 35, "32 registers, pc, hi and lo are listed", run)
    # rom_main's result is still in v0 (r2) and sp is back at the top of the stack.
    expect(lines[2].endswith("=0x000013BA"), "register 2 holds the sum", run)
    expect(lines[29].endswith("=0x801FFF00"), "sp is back where the start-up set it", run)


# Words the semantics ROM stores at 0x80000200 + 4 * n, as the R3000A computes them.
SEMANTICS = {
    0: (0x80000000, "DIV 0x80000000 / -1: quotient"),
    1: (0x00000000, "DIV 0x80000000 / -1: remainder"),
    2: (0x00000001, "DIV -7 / 0: quotient"),
    3: (0xFFFFFFF9, "DIV -7 / 0: remainder is the dividend"),
    4: (0xFFFFFFFF, "DIVU 7 / 0: quotient"),
    5: (0xFFFFFFFD, "DIV -7 / 2 truncates"),
    6: (0xFFFFFFFF, "DIV -7 / 2: remainder"),
    7: (0xFFFFFFFF, "MULT -3 * 5: hi"),
    8: (0xFFFFFFF1, "MULT -3 * 5: lo"),
    9: (0x00000001, "MULTU 0xFFFFFFFF * 2: hi"),
    10: (0xF8000000, "SRA"),
    11: (0xF8000000, "SRAV masks the amount to 5 bits"),
    12: (0x08000000, "SRLV"),
    13: (0x00000001, "SLT -1 < 1"),
    14: (0x00000000, "SLTU 0xFFFFFFFF < 1"),
    15: (0x00000001, "SLTIU sign-extends its immediate"),
    16: (0x0000FFFF, "ANDI zero-extends its immediate"),
    17: (0xFFFFFFFE, "NOR"),
    18: (0x80000000, "ADDU wraps without a trap"),
    19: (0x00000000, "register 0 stays 0"),
    20: (0xFFFFFF80, "LB sign-extends"),
    21: (0x00000080, "LBU"),
    22: (0xFFFF8877, "LH sign-extends"),
    23: (0x00008877, "LHU"),
    24: (0x55443322, "LWR + LWL merge an unaligned word"),
    25: (0xCCDD0000, "SWR"),
    26: (0x0000AABB, "SWL"),
    27: (0xCCDD5678, "SH stores the low half"),
    28: (0x0000AA78, "SB stores the low byte"),
    30: (0x00000001, "the branch was decided before its delay slot"),
    31: (0x00000000, "the delay slot ran"),
    34: (0x00001EAF, "BLTZAL taken calls"),
    35: (0x00001EAF, "JALR calls after its delay slot"),
    38: (0x00000025, "J inside the function ran its delay slot"),
    39: (0x00000038, "J into another function"),
    40: (0x0000003F, "RFE pops the mode stack and keeps bits 4 and 5"),
    41: (0x00400000, "boot status"),
}


def case_semantics(env):
    run = env.psxcore("--bios", env.images["fixture_semantics"], "--dump-ram", "ram.bin")
    expect(run.code == 0, "the semantics ROM ends normally", run)
    words = struct.unpack_from("<48I", run.ram, 0x200)
    wrong = [
        f"[{n}] {what}: 0x{words[n]:08X}, expected 0x{value:08X}"
        for n, (value, what) in SEMANTICS.items()
        if words[n] != value
    ]
    expect(not wrong, "results:\n  " + "\n  ".join(wrong), run)
    # Link registers: BLTZAL links even when not taken, JALR links into its rd.
    expect(words[32] == words[33] and words[32] >> 20 == 0xBFC, "BLTZAL not taken writes ra", run)
    expect(words[36] == words[37] and words[36] >> 20 == 0xBFC, "JALR writes its link register", run)


def case_shell(env):
    run = env.psxcore("--bios", env.images["fixture_shell"], "--dump-ram", "ram.bin")
    expect(run.code == 0, "the shell ROM ends normally", run)
    word = run.word(0x100)
    expect(word == 14, f"the copied code computed (4 + 3) * 2 (got 0x{word:08X})", run)


def case_break(env):
    expect_crash(env.psxcore("--bios", env.images["fixture_break"]), "BREAK @ PC=0xBFC00010, code=0x00012")


def case_overflow(env):
    expect_crash(env.psxcore("--bios", env.images["fixture_overflow"]), "OVERFLOW @ PC=0xBFC00010")


def case_unaligned(env):
    run = env.psxcore("--bios", env.images["fixture_unaligned"])
    expect(run.code == 1, "a fatal halt exits 1", run)
    lines = (run.crash or "").splitlines()
    expect(any(line.startswith("ADEL: addr=0x80000002") for line in lines), "an ADEL line names the address", run)


def case_nocode(env):
    expect_crash(
        env.psxcore("--bios", env.images["fixture_nocode"]),
        "FAIL-FAST unknown dispatch: addr=0xBFC7F000 phys=0x1FC7F000",
    )


def case_short_file(env):
    path = os.path.join(env.folder, "short.bin")
    with open(path, "wb") as f:
        f.write(bytes(BIOS_SIZE - 1))
    run = env.psxcore("--bios", path)
    expect(run.code == 1, "a short BIOS file exits 1", run)
    expect(f"FATAL: BIOS file {path} is 524287 bytes (expected 524288)" in run.err + (run.crash or ""), "the size is reported", run)


def case_missing_file(env):
    path = os.path.join(env.folder, "absent.bin")
    run = env.psxcore("--bios", path)
    expect(run.code == 1, "a missing BIOS file exits 1", run)
    expect(f"FATAL: cannot open BIOS file: {path}" in run.err + (run.crash or ""), "the path is reported", run)


def case_unknown_image(env):
    path = os.path.join(env.folder, "unknown.bin")
    data = bytearray(BIOS_SIZE)
    data[:4] = b"FWUN"
    with open(path, "wb") as f:
        f.write(data)
    crc = binascii.crc32(bytes(data)) & 0xFFFFFFFF
    run = env.psxcore("--bios", path)
    expect(run.code == 1, "an unknown image exits 1", run)
    want = f"BIOS Mismatch: That BIOS (524288 bytes, CRC32 {crc:08X}) is not an image this build was compiled from."
    expect(want in run.err, "the mismatch sentence names size and CRC", run)


def case_bad_arguments(env):
    for args in ([], ["--frames"], ["--bios", env.images["fixture_sum"], "--no-such-option"]):
        run = env.psxcore(*args)
        expect(run.code == 2, f"bad arguments {args} exit 2", run)


class Env:
    def __init__(self, exe, images, folder):
        self.exe = exe
        self.images = images
        self.folder = folder

    def psxcore(self, *args):
        return Run([self.exe, *args], self.folder)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("images", nargs="*")
    args = ap.parse_args(argv)
    images = image_map(args.images)
    exe = os.path.abspath(args.psxcore)
    return run_case(args.case, globals(), lambda case, folder: case(Env(exe, images, folder)), "psxcore_")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
