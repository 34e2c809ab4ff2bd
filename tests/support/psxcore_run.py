"""Running psxcore and its test drivers for the end-to-end cases.

A Run starts the program in a working folder (a fresh temporary one unless given), waits for it
and keeps what the cases look at: the exit code, stdout, stderr, psx_crash.txt and the RAM dump
(ram.bin, when the command line asked for it).
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

# The names --dump-regs prints, in its order: the 32 general registers, then pc, hi and lo.
REG_NAMES = ("zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5",
             "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1",
             "gp", "sp", "fp", "ra", "pc", "hi", "lo")

# Files a run leaves in its folder; an earlier run's copies are removed first.
OUTPUTS = ("psx_crash.txt", "ram.bin")


class Run:
    def __init__(self, cmd, folder=None, env=None, drop_psx_env=False, timeout=60):
        """Runs `cmd` in `folder`. The environment is this process's (without its PSX_ switches
        when `drop_psx_env`) with `env` on top."""
        full_env = {k: v for k, v in os.environ.items() if not (drop_psx_env and k.startswith("PSX_"))}
        full_env.update(env or {})
        if folder is None:
            with tempfile.TemporaryDirectory() as scratch:
                self._run(cmd, scratch, full_env, timeout)
        else:
            self._run(cmd, folder, full_env, timeout)

    def _run(self, cmd, folder, env, timeout):
        for name in OUTPUTS:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.remove(path)
        proc = subprocess.run(cmd, cwd=folder, capture_output=True, text=True, timeout=timeout, env=env)
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        crash = os.path.join(folder, "psx_crash.txt")
        self.crash = open(crash, encoding="utf-8", errors="replace").read() if os.path.exists(crash) else None
        ram = os.path.join(folder, "ram.bin")
        self.ram = open(ram, "rb").read() if os.path.exists(ram) else b""

    def word(self, address):
        """The RAM dump's word at a guest address (any segment)."""
        return struct.unpack_from("<I", self.ram, address & 0x1FFFFF)[0]

    def values(self):
        """The name=value lines of stdout (the --dump-*-stats switches), as strings."""
        found = {}
        for line in self.out.splitlines():
            name, sep, value = line.partition("=")
            if sep:
                found[name] = value
        return found

    def regs(self):
        """The --dump-regs lines of stdout, in their order."""
        return [line for line in self.out.splitlines() if line.partition("=")[0] in REG_NAMES]

    def describe(self, tail=None):
        """Everything the run printed (the last `tail` characters of each stream when given)."""
        out, err = (self.out, self.err) if tail is None else (self.out[-tail:], self.err[-tail:])
        return f"exit {self.code}\n--- stdout\n{out}\n--- stderr\n{err}\n--- psx_crash.txt\n{self.crash}"


def ended_pid():
    """The id of a process that has ended: a file named after it is a dead writer's leftover."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def expect(cond, what, run=None):
    if not cond:
        raise AssertionError(str(what) + ("\n" + run.describe() if run else ""))


TTY = "tty: "


def tty_lines(run):
    """What the guest printed over its TTY, a line each."""
    return [line[len(TTY):] for line in run.err.splitlines() if line.startswith(TTY)]


def tty_line_matches(line, want):
    """A line equals its expected text, or, for (text, lowest, highest), is the text followed by
    eight hexadecimal digits of a value within the bounds."""
    if isinstance(want, str):
        return line == want
    text, lo, hi = want
    if not line.startswith(text) or len(line) != len(text) + 8:
        return False
    try:
        return lo <= int(line[len(text):], 16) <= hi
    except ValueError:
        return False


COMPILED_INTERPRETED_MAX = 500


def expect_tty_lines(psxcore, bios, want):
    """Runs a test program's driver compiled, then interpreted (PSX_FORCE_INTERP=1), each in a
    fresh temporary folder: both runs must end normally, run the way they say, and print the
    lines `want` gives (see tty_line_matches). A compiled run still interprets the RAM exception
    vector's four words at every exception, so it may interpret a few hundred instructions.
    Returns the two runs."""
    runs = []
    for interpreted in (False, True):
        env = {"PSX_FORCE_INTERP": "1"} if interpreted else None
        run = Run([psxcore, "--bios", bios, "--dump-code-stats"], env=env, drop_psx_env=True)
        how = "interpreted" if interpreted else "compiled"
        expect(run.code == 0 and run.crash is None, f"{how}: the program ends normally", run)
        insns = int(run.values().get("g_dirty_ram_insns_run", "0"), 0)
        expect((insns > COMPILED_INTERPRETED_MAX) == interpreted,
               f"{how}: the program ran {how} ({insns} instructions interpreted)", run)
        got = tty_lines(run)
        for i, line in enumerate(want):
            expect(i < len(got) and tty_line_matches(got[i], line),
                   f"{how}: line {i + 1} is {line!r}, got {got[i] if i < len(got) else None!r}", run)
        expect(len(got) == len(want), f"{how}: {len(want)} lines, got {len(got)}", run)
        runs.append(run)
    return runs


def image_map(items):
    """NAME=PATH arguments as a dict."""
    return dict(item.split("=", 1) for item in items)


def run_case(name, cases, call, prefix):
    """Finds case_<name> in `cases` and runs call(case, folder) with a fresh temporary folder;
    prints the verdict and returns the exit code (2 for an unknown case)."""
    case = cases.get(f"case_{name}")
    if case is None:
        print(f"unknown case {name}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        try:
            call(case, folder)
        except AssertionError as e:
            print(f"FAIL {name}: {e}", file=sys.stderr)
            return 1
    print(f"PASS {name}")
    return 0


def image_case_main(cases):
    """The command line of a driver whose cases take psxcore and NAME=PATH fixture images:
    --psxcore PATH --case NAME [NAME=PATH ...]. Runs the case in a fresh temporary folder (a
    failing expectation raises) and returns 0."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--case", required=True, choices=sorted(cases))
    parser.add_argument("images", nargs="*")
    args = parser.parse_args()
    args.images = image_map(args.images)
    with tempfile.TemporaryDirectory() as folder:
        cases[args.case](args, folder)
    print("1 passed, 0 failed")
    return 0
