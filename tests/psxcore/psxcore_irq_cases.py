#!/usr/bin/env python3
"""End-to-end cases of interrupts, exceptions, system calls, guest threads, DMA and root counters.

Runs the psxcore_irq driver (the shell case runs the psxcore driver, which holds that fixture)
in a fresh temporary folder per case. Usage:
  psxcore_irq_cases.py --psxcore PATH --psxcore-shell PATH --case NAME fixture_irq=PATH ...
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run, expect, image_map, run_case  # noqa: E402


class Env:
    def __init__(self, args, images, folder):
        self.exe = os.path.abspath(args.psxcore)
        self.shell_exe = os.path.abspath(args.psxcore_shell)
        self.images = images
        self.folder = folder

    def run(self, fixture, *args, env=None, exe=None):
        cmd = [exe or self.exe, "--bios", self.images[fixture], "--dump-ram", "ram.bin", *args]
        return Run(cmd, self.folder, env)


def case_vblank_count(env):
    run = env.run("fixture_irq", "--frames", "10")
    expect(run.code == 0, "the run stops after 10 frames", run)
    expect(run.word(0x100) == 10, f"the handler counted 10 VBlanks (got {run.word(0x100)})", run)


def case_vblank_noack_cooldown(env):
    run = env.run("fixture_irq_noack", "--frames", "2")
    expect(run.code == 0, "the run stops after 2 frames", run)
    count, gap = run.word(0x100), run.word(0x104)
    expect(count >= 3, f"an unacknowledged VBlank is delivered again and again (got {count})", run)
    expect(8192 <= gap < 0xFFFF, f"no delivery sooner than 8192 cycles after the last (gap {gap})", run)


def case_syscall_critical_sections(env):
    run = env.run("fixture_syscalls")
    expect(run.code == 0, "the ROM ends normally", run)
    expect(run.word(0x100) == 1, "EnterCriticalSection returns the old bit 0", run)
    expect(run.word(0x104) & 1 == 0, "EnterCriticalSection clears SR bit 0", run)
    expect(run.word(0x108) & 0x401 == 0x401, "ExitCriticalSection sets SR bits 0 and 10", run)


def case_syscall_no_handler(env):
    run = env.run("fixture_syscall_nohandler")
    expect(run.code == 1, "a fatal halt exits 1", run)
    want = "SYSCALL 0 with no handler @ PC=0xBFC00064"
    expect(run.crash is not None and want in run.crash, f"psx_crash.txt holds {want!r}", run)


def threads(env, scheduler):
    run = env.run("fixture_threads", "--frames", "3", env={"PSX_HLE_SCHEDULER": scheduler})
    expect(run.code == 0, "the run stops after 3 frames", run)
    a, b = run.word(0x100), run.word(0x104)
    expect(a > 10 and b > 10, f"both threads ran many turns (main {a}, B {b})", run)
    expect(abs(a - b) <= 1, f"the threads alternate (main {a}, B {b})", run)


def case_threads_hle(env):
    threads(env, "1")


def case_threads_fibers(env):
    threads(env, "0")


def case_threads_bad_resume(env):
    run = env.run("fixture_threads_badpc", "--frames", "3", env={"PSX_HLE_SCHEDULER": "1"})
    expect(run.code == 1, "a fatal halt exits 1", run)
    want = "scheduler: TCB 0x800020C0 has non-dispatchable resume PC 0x00000000"
    expect(run.crash is not None and want in run.crash, f"psx_crash.txt holds {want!r}", run)


def case_dma_otc_and_timer_flags(env):
    run = env.run("fixture_dma_timers")
    expect(run.code == 0, "the ROM ends normally", run)
    table = [run.word(a) for a in (0x10010, 0x1000C, 0x10008, 0x10004)]
    expect(table == [0x1000C, 0x10008, 0x10004, 0xFFFFFF], f"the ordering table ({[hex(w) for w in table]})", run)
    after_write, first, second = run.word(0x110), run.word(0x114), run.word(0x118)
    expect(after_write & 0x1C00 == 0x400, f"a mode write reads back with bit 10 only (0x{after_write:X})", run)
    expect(first & 0x800, f"the first read after the target shows bit 11 (0x{first:X})", run)
    expect(not second & 0x800, f"the second read does not (0x{second:X})", run)


def case_boot_skip(env):
    plain = env.run("fixture_shell", exe=env.shell_exe)
    expect(plain.code == 0 and plain.word(0x100) == 14, "without --fast-boot the shell runs", plain)
    fast = env.run("fixture_shell", "--fast-boot", exe=env.shell_exe)
    expect(fast.code == 0, "the ROM ends normally", fast)
    expect(fast.word(0x100) == 0, "with --fast-boot the shell is skipped and returns 0", fast)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--psxcore-shell", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("images", nargs="*")
    args = ap.parse_args(argv)
    images = image_map(args.images)
    return run_case(args.case, globals(), lambda case, folder: case(Env(args, images, folder)), "psxcore_irq_")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
