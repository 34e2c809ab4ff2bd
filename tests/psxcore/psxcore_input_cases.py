#!/usr/bin/env python3
"""End-to-end cases of the host input under psxcore --host on the demo disc: input.ini and
keybinds.ini on a first run, player devices and pad sampling driven by --events (a virtual
gamepad) and read back with --trace-pad, the hold switch, pad-script words, and the keyboard
under Xvfb.

Every run uses a copy of the program in a fresh temporary folder, because the mapping files
live beside the program.

Usage: psxcore_input_cases.py --psxcore PATH --bios PATH --disc PATH --case NAME
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from psxcore_run import Run, expect, run_case  # noqa: E402

DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
# A bound for a loaded machine: the frame that reads a key.
KEY_WAIT = 60
# Frames Tab is held for after its notice.
TAB_HELD_FRAMES = 60
TRACE = re.compile(r"^pad frame=(\d+) buttons=([0-9A-F]{4}) type=(\d) sticks=([0-9A-F,]{11}) "
                   r"port2=(\S+)$")


class Program:
    """A copy of psxcore in `folder`, run with the BIOS and the disc by absolute path."""

    def __init__(self, args, folder):
        self.folder = folder
        self.path = os.path.join(folder, "psxcore_boot")
        shutil.copy2(args.psxcore, self.path)
        self.base = [self.path, "--bios", os.path.abspath(args.bios), "--disc",
                     os.path.abspath(args.disc), "--host"]

    def run(self, extra, env=None, events=None):
        if events is not None:
            with open(os.path.join(self.folder, "events.txt"), "w") as f:
                f.write(events)
            extra = extra + ["--events", "events.txt"]
        run = Run(self.base + extra, self.folder, env={**DUMMY, **(env or {})},
                  drop_psx_env=True, timeout=120)
        expect(run.code == 0, "the run ends normally", run)
        return run


def trace(run):
    """The --trace-pad lines by frame: (buttons, type, sticks, port2)."""
    frames = {}
    for line in run.out.splitlines():
        m = TRACE.match(line)
        if m:
            frames[int(m.group(1))] = (m.group(2), int(m.group(3)), m.group(4), m.group(5))
    return frames


def expect_trace(run, frames, first, last, buttons=None, pad_type=None, sticks=None):
    for f in range(first, last + 1):
        expect(f in frames, f"frame {f} is traced", run)
        got = frames[f]
        for value, index, name in ((buttons, 0, "buttons"), (pad_type, 1, "type"), (sticks, 2, "sticks")):
            expect(value is None or got[index] == value,
                   f"frame {f}: {name} {got[index]} (expected {value})", run)


def lines_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def case_first_run(args, folder):
    program = Program(args, folder)
    run = program.run(["--frames", "5"])
    ini = os.path.join(folder, "input.ini")
    keybinds = os.path.join(folder, "keybinds.ini")
    expect(f"[Keybinds] Wrote {keybinds}" in run.out.splitlines(), "keybinds.ini is written", run)
    lines = lines_of(ini)
    expect(lines[0] == "; Fenwarp input mapping. PSX buttons are active when any listed source "
           "is pressed.", f"input.ini's first line ({lines[0]!r})")
    expect("\u2212" in lines[4] and lines[4].encode().count(b"\xe2\x88\x92") == 1,
           f"line 5 holds U+2212 ({lines[4]!r})")
    body = lines[7:]
    expect(body[:5] == ["[controller]", "enabled = true", "device = 0", "deadzone = 3277", ""],
           f"the [controller] table ({body[:5]})")
    expect(body[5] == "[mapping]" and body[6] == "up = dpup", f"[mapping] starts ({body[5:7]})")
    expect(body[6 + 23] == "rs_right = rightx+" and body[6 + 24:] == [""],
           f"24 entries end the file ({body[-3:]})")
    text = open(keybinds, encoding="utf-8").read()
    expect(text.startswith("# Fenwarp Keyboard Keybinds (keyboard -> DualShock).\n"), "keybinds header")
    for line in ("[player1]", "[player5]", "cross     = X", "start     = Return",
                 "select    = Right Shift", "rs_up     = None"):
        expect(line in text.split("\n"), f"keybinds.ini has {line!r}")

    run = program.run(["--frames", "5"])
    expect(f"[Keybinds] Loaded {keybinds}" in run.out.splitlines(), "a second run loads", run)
    with open(ini, "w") as f:
        f.write("[mapping]\ncross = b\n")
    with open(keybinds, "w") as f:
        f.write("[player1]\ncross = Q\n")
    run = program.run(["--frames", "5"])
    expect("[Keybinds] Wrote" not in run.out, "an edited file is not rewritten", run)
    expect(open(ini).read() == "[mapping]\ncross = b\n", "input.ini keeps the edit")
    expect(open(keybinds).read() == "[player1]\ncross = Q\n", "keybinds.ini keeps the edit")


def case_devices(args, folder):
    program = Program(args, folder)
    run = program.run(["--frames", "8", "--trace-pad"],
                      events="1 vpad attach Logitech G920 Driving Force\n")
    out = run.out.splitlines()
    expect("fenwarp runtime: opened controller for slot 1 (instance 0): Logitech G920 Driving Force"
           in out, "the wheel opens", run)
    expect("fenwarp runtime: steering wheel detected for slot 1; using JogCon SIO input" in out,
           "the wheel is detected", run)
    expect_trace(run, trace(run), 1, 8, pad_type=2, sticks="80,80,80,80")

    for extra, pad_type in ((["--pad-lock"], 1), (["--pad-lock", "--pad-mode", "2"], 0)):
        run = program.run(["--frames", "4", "--trace-pad"] + extra, events="1 vpad attach Pad A\n")
        expect_trace(run, trace(run), 1, 4, pad_type=pad_type)

    run = program.run(["--frames", "3"], events="1 vpad attach Pad A\n1 vpad attach Pad A\n")
    opened = [l for l in run.out.splitlines() if "opened controller" in l]
    expect(opened == ["fenwarp runtime: opened controller for slot 1 (instance 0): Pad A"],
           f"the first of two pads opens ({opened})", run)

    run = program.run(["--frames", "3", "--pad", "keyboard"], events="1 vpad attach Pad A\n")
    expect("opened controller" not in run.out, "the keyboard opens no gamepad", run)


def case_sampling(args, folder):
    program = Program(args, folder)
    run = program.run(["--frames", "45", "--trace-pad", "--pad-lock"],
                      events="1 vpad attach Pad A\n10 vpad button 0 1\n20 vpad button 0 0\n"
                             "30 vpad axis 0 32767\n40 vpad axis 0 3277\n")
    frames = trace(run)
    expect_trace(run, frames, 1, 9, buttons="FFFF", sticks="80,80,80,80")
    expect_trace(run, frames, 10, 19, buttons="BFFF")
    expect_trace(run, frames, 20, 29, buttons="FFFF", sticks="80,80,80,80")
    expect_trace(run, frames, 30, 39, sticks="FF,80,80,80")
    expect_trace(run, frames, 40, 45, sticks="80,80,80,80")

    run = program.run(["--frames", "32", "--trace-pad", "--pad-lock", "--pad-mode", "2"],
                      events="1 vpad attach Pad A\n30 vpad axis 1 -32768\n")
    expect_trace(run, trace(run), 30, 32, buttons="FFEF", sticks="80,80,80,80")


def case_hold_and_script(args, folder):
    program = Program(args, folder)
    run = program.run(["--frames", "5", "--trace-pad"], env={"PSX_HOLD_PADS": "fffe,ffbf"})
    holds = [l for l in run.out.splitlines() if l.startswith("fenwarp: PSX_HOLD_PADS")]
    expect(holds == ["fenwarp: PSX_HOLD_PADS 2 port(s)"], f"the hold line once ({holds})", run)
    frames = trace(run)
    expect_trace(run, frames, 1, 5, buttons="FFFE")
    expect(all(v[3] == "-" for v in frames.values()), "port 2 never reports a pad", run)

    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write("0 0xFF7F\n")
    run = program.run(["--frames", "5", "--trace-pad", "--pad-script", "script.txt"])
    expect_trace(run, trace(run), 1, 5, buttons="FF7F", sticks="00,80,80,80")


def case_keyboard_xvfb(args, folder):
    """Real keys into a focused window: run under xvfb-run."""
    if "DISPLAY" not in os.environ:
        xvfb = shutil.which("xvfb-run")
        expect(xvfb is not None, "xvfb-run is installed")
        cmd = [xvfb, "-a", "-s", "-screen 0 1600x900x24", sys.executable, "-B", __file__,
               "--psxcore", args.psxcore, "--bios", args.bios, "--disc", args.disc,
               "--case", "keyboard_xvfb"]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=180)
        expect(proc.returncode == 0, f"the case under Xvfb passes:\n{proc.stdout}\n{proc.stderr}")
        return
    program = Program(args, folder)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("SDL_VIDEODRIVER", None)
    out_path = os.path.join(folder, "out.txt")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(program.base + ["--frames", "600", "--pad", "keyboard", "--pad-lock",
                                                "--trace-pad", "--log-osd"],
                                cwd=folder, stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            subprocess.run(["xdotool", "search", "--sync", "--name", "psxcore", "windowfocus",
                            "--sync"], check=True, timeout=60, capture_output=True)
            def pad():
                return [(int(m.group(1)), m.group(2)) for m in
                        map(TRACE.match, open(out_path).read().splitlines()) if m]

            def fast_forward():
                return [line for line in open(out_path).read().splitlines()
                        if line.startswith("osd ") and "Fast forward" in line]

            def frame_after(start, buttons=None):
                """Whether the guest has read the pad in a frame after `start` (with `buttons`)."""
                return lambda: any(f > start and buttons in (None, b) for f, b in pad())

            def wait(done, what):
                end = time.monotonic() + KEY_WAIT
                while not done():
                    expect(proc.poll() is None and time.monotonic() < end,
                           f"{what}:\n" + open(out_path).read()[-2000:])
                    time.sleep(0.02)

            def step(action, key, done, what):
                subprocess.run(["xdotool", action, key], check=True, timeout=10)
                wait(done, what)

            def last_frame():
                frames = pad()
                return frames[-1][0] if frames else -1

            # Each key goes once the guest has read the pad with the key before it.
            wait(frame_after(-1), "the guest reads the pad")
            step("keydown", "x", frame_after(last_frame(), "BFFF"), "x held")
            step("keyup", "x", frame_after(last_frame(), "FFFF"), "x released")
            step("keydown", "Up", frame_after(last_frame(), "FFEF"), "Up held")
            step("keyup", "Up", frame_after(last_frame(), "FFFF"), "Up released")
            step("keydown", "Tab", fast_forward, "the fast-forward notice")
            # Tab stays held over frames in which a repeated notice would show.
            held = last_frame()
            wait(frame_after(held + TAB_HELD_FRAMES), "frames with Tab held")
            subprocess.run(["xdotool", "keyup", "Tab"], check=True, timeout=10)
            proc.wait(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
    text = open(out_path).read()
    frames = {}
    for line in text.splitlines():
        m = TRACE.match(line)
        if m:
            frames[int(m.group(1))] = (m.group(2), m.group(4))
    seen = [v for _, v in sorted(frames.items())]
    expect(("BFFF", "80,80,80,80") in seen, "x held presses cross:\n" + text[-2000:])
    expect(("FFEF", "80,00,80,80") in seen, "Up held presses up and pushes the stick:\n" + text[-2000:])
    after_x = seen.index(("BFFF", "80,80,80,80"))
    expect(("FFFF", "80,80,80,80") in seen[after_x:], "releasing x releases cross")
    osd = [l for l in text.splitlines() if l.startswith("osd ") and "Fast forward" in l]
    expect(len(osd) == 1 and re.match(r"^osd frame=\d+ ms=900: Fast forward: 4\.0x$", osd[0]),
           f"holding Tab shows the fast-forward notice once ({osd})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "input-")


if __name__ == "__main__":
    sys.exit(main())
