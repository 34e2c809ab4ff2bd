#!/usr/bin/env python3
"""End-to-end cases of compiled game code, the interpreter, code-change tracking, kernel bless and
the PS-X EXE check.

Runs the psxcore_game drivers (a boot ROM plus one game unit each) in a fresh temporary folder
per run. Usage:
  psxcore_game_cases.py --psxcore PATH --psxcore-loop PATH --bios ROM --exe GAME.exe --case NAME
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect  # noqa: E402

RESULT = 0x100000  # physical address of the payload's results


def driver(exe, args, env=None):
    """A run of one of the drivers with the RAM dumped, in its own temporary folder."""
    return Run([exe] + args + ["--dump-ram", "ram.bin"], env=env, drop_psx_env=True)


def stat(run, name):
    return int(run.values()[name], 0)


def game(args, env=None):
    run = driver(args.psxcore, ["--bios", args.bios, "--dump-regs", "--dump-code-stats"], env)
    expect(run.code == 0, "the boot ROM ends normally", run)
    return run


def exe_image(entry, load, size, body):
    header = bytearray(2048)
    header[:8] = b"PS-X EXE"
    struct.pack_into("<I", header, 0x10, entry)
    struct.pack_into("<II", header, 0x18, load, size)
    return bytes(header) + bytes(body)


def case_exe_check(args):
    with tempfile.TemporaryDirectory() as folder:
        cases = [
            (b"\0" * 2051, 1, "File too small: 2051 bytes (minimum 2052 bytes)"),
            (exe_image(0x80800000, 0x80800000, 4, 4), 1,
             "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
             "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"),
            (exe_image(0xA0010000, 0x80010000, 4, 4), 1,
             "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different "
             "segments; an image has one link segment"),
        ]
        for n, (data, code, sentence) in enumerate(cases):
            path = os.path.join(folder, f"case{n}.exe")
            with open(path, "wb") as f:
                f.write(data)
            proc = subprocess.run([args.psxcore, "exe-check", path], capture_output=True, text=True,
                                  timeout=60)
            expect(proc.returncode == code, f"{sentence}: exit {proc.returncode}")
            expect(proc.stdout == sentence + "\n", f"printed {proc.stdout!r}, want {sentence!r}")
    proc = subprocess.run([args.psxcore, "exe-check", args.exe], capture_output=True, text=True,
                          timeout=60)
    expect(proc.returncode == 0, f"the fixture executable is valid: {proc.stdout}{proc.stderr}")


def case_interp_matches_compiled(args):
    compiled = game(args)
    interpreted = game(args, {"PSX_FORCE_INTERP": "1"})
    expect(compiled.word(RESULT + 40 * 4) == 610, "fib(15) computed", compiled)
    expect(compiled.regs() == interpreted.regs(), "the same registers", interpreted)
    expect(compiled.ram == interpreted.ram, "the same RAM", interpreted)
    # The compiled run interprets only the patched function; the forced run interprets it all.
    expect(stat(compiled, "g_dirty_ram_insns_run") < 100, "game code ran compiled", compiled)
    expect(stat(interpreted, "g_dirty_ram_insns_run") > 1000, "game code ran interpreted", interpreted)


def case_self_patch(args):
    run = game(args)
    expect(run.word(RESULT + 60 * 4) == 1, "patch_me returns 1 before the patch", run)
    expect(run.word(RESULT + 61 * 4) == 5, "the patched patch_me returns 5", run)
    expect(stat(run, "g_text_exact_mismatches") >= 1, "the patched function's range differs", run)
    expect(stat(run, "g_dirty_ram_blocks_run") >= 1, "the patched function ran interpreted", run)


def case_kernel_bless(args):
    run = game(args)
    expect(run.word(0x100) == 7 and run.word(0x104) == 9, "the changed kernel routine returns 9", run)
    expect(stat(run, "kbless_native_hits") >= 1, "the copied routine ran compiled first", run)
    expect(stat(run, "kbless_invalidations") >= 1, "the CPU store dropped its verdict", run)
    expect(stat(run, "kbless_mismatch") == 1, "the changed routine no longer matches the ROM", run)
    expect(stat(run, "g_dirty_ram_blocks_run") >= 1, "the changed routine ran interpreted", run)


def case_tight_loop_guard(args):
    run = driver(args.psxcore_loop, ["--bios", args.bios, "--frames", "8", "--dump-code-stats"])
    expect(run.code == 0, "the frame limit ends the run", run)
    expect(run.values().get("g_dirty_ram_last_unsupported_reason") == "instruction guard",
           "the loop yields at the instruction guard", run)
    expect(stat(run, "g_dirty_ram_last_unsupported_pc") == 0x80120000, "at the loop address", run)
    expect(stat(run, "g_dirty_ram_guard_yields") >= 1, "yields counted", run)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--psxcore-loop", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--case", required=True)
    args = ap.parse_args()
    globals()["case_" + args.case](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
