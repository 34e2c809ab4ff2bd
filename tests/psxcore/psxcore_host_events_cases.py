#!/usr/bin/env python3
"""End-to-end cases of the host frame's events, window and blocking loops under psxcore --host on
the demo disc: hotkeys and the window close through --events, the key map's quick save/load
conflict, and, under Xvfb with real keys, the window modes and the save-state menu holding the
guest.

Usage: psxcore_host_events_cases.py --psxcore PATH --bios PATH --disc PATH --case NAME
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from psxcore_run import Run, expect, run_case  # noqa: E402
import x_acks  # noqa: E402

DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
OSD = re.compile(r"^osd frame=(\d+) ms=(\d+): (.*)$")
WINDOW = re.compile(r"^window x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+) mode=(\d)$")
PAD = re.compile(r"^pad frame=(\d+) ")
# A bound for a loaded machine: the program's next line, or the frames that take a key.
WAIT = 60


def base(args):
    return [os.path.abspath(args.psxcore), "--bios", os.path.abspath(args.bios), "--disc",
            os.path.abspath(args.disc), "--host"]


def osd_lines(text):
    return [(int(m.group(1)), int(m.group(2)), m.group(3))
            for m in map(OSD.match, text.splitlines()) if m]


def run_events(args, folder, events, extra=()):
    with open(os.path.join(folder, "events.txt"), "w") as f:
        f.write(events)
    return Run(base(args) + ["--log-osd", "--events", "events.txt", "--frames", "600"] + list(extra),
               folder, env=DUMMY, drop_psx_env=True, timeout=120)


def case_events(args, folder):
    """Hotkeys act through the event drain; the window's close ends the run at once."""
    run = run_events(args, folder, "10 key F6 down\n20 key F6 down\n30 key C down ctrl\n"
                                   "40 key F9 down\n50 key F5 down shift\n80 quit\n",
                     ["--debug-port", "0"])
    expect(run.code == 0, "the window close ends the run with status 0", run)
    expect(osd_lines(run.out) == [(10, 1200, "Scanlines on"), (20, 1200, "Scanlines off"),
                                  (30, 1500, "CD reinsert"),
                                  (40, 900, "Fast forward: 4.0x (locked)"),
                                  (50, 1200, "No quick save exists")],
           "each hotkey shows its notice in its frame", run)
    frames = [int(m.group(1)) for m in map(re.compile(r"^osd frame=(\d+)").match,
                                           run.out.splitlines()) if m]
    expect(max(frames) < 600, "the run ends long before its frame limit", run)
    with open(os.path.join(folder, "psx_last_run_report.json"), encoding="utf-8") as f:
        report = json.load(f)
    expect(report.get("exit_origin") == "sdl_window_close", f"exit origin {report.get('exit_origin')}")


def case_keymap_conflict(args, folder):
    """Quick save and quick load on one key: the conflict is shown and nothing is requested."""
    with open(os.path.join(folder, "config.ini"), "w") as f:
        f.write("[KeyMap]\nQuickLoad = F5\n")
    run = run_events(args, folder, "60 key F5 down\n", ["--frames", "70"])
    expect(run.code == 0, "the run ends normally", run)
    expect(osd_lines(run.out) == [(60, 2000, "Quick save/load bindings conflict")],
           "only the conflict is shown (no save or load notice)", run)


def under_xvfb(args, case, screen="1600x900x24"):
    """Runs the case again inside xvfb-run; True when this call was the outer one."""
    if "DISPLAY" in os.environ:
        return False
    xvfb = shutil.which("xvfb-run")
    expect(xvfb is not None, "xvfb-run is installed")
    cmd = [xvfb, "-a", "-s", f"-screen 0 {screen}", sys.executable, "-B", __file__, "--psxcore",
           args.psxcore, "--bios", args.bios, "--disc", args.disc, "--case", case]
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    expect(proc.returncode == 0, f"the case under Xvfb passes:\n{proc.stdout}\n{proc.stderr}")
    return True


def lines_matching(pattern, count=1):
    """A wait for `count` lines of the program's output that `pattern` matches."""
    return lambda text: sum(1 for line in text.splitlines() if pattern.match(line)) >= count


def xvfb_run(args, folder, extra, keys, frames="900"):
    """psxcore in a focused window with real keys: (what the output shows before, xdotool key
    name) in order; each key is followed by the frames the window presents that take it.
    Returns the combined output once the run has ended."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("SDL_VIDEODRIVER", None)
    out_path = os.path.join(folder, "out.txt")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(base(args) + ["--frames", frames, "--log-osd"] + extra, cwd=folder,
                                stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            if keys:
                subprocess.run(["xdotool", "search", "--sync", "--name", "psxcore", "windowfocus",
                                "--sync"], check=True, timeout=60, capture_output=True)
            for ready, key in keys:
                end = time.monotonic() + WAIT
                while not ready(open(out_path).read()):
                    expect(proc.poll() is None and time.monotonic() < end,
                           f"before {key}: {open(out_path).read()[-2000:]}")
                    time.sleep(0.05)
                x_acks.keys(key)
            proc.wait(timeout=180)
        finally:
            if proc.poll() is None:
                proc.kill()
    return open(out_path).read()


def case_window_xvfb(args, folder):
    """The first window is 4:3 on the display and centred; alt+Return goes borderless over the
    whole screen and back."""
    if under_xvfb(args, "window_xvfb"):
        return
    # Each mode change once the window has reported the mode before it.
    text = xvfb_run(args, folder, ["--trace-window"],
                    [(lines_matching(WINDOW), "alt+Return"),
                     (lines_matching(WINDOW, 2), "alt+Return")])
    windows = [m.groups() for m in map(WINDOW.match, text.splitlines()) if m]
    first = ("480", "210", "640", "480", "0")
    expect(windows == [first, ("0", "0", "1600", "900", "1"), first],
           f"windowed, borderless, windowed again:\n{text[-3000:]}")
    notices = [t for _, ms, t in osd_lines(text) if ms == 1500]
    expect(notices == ["Fullscreen", "Windowed"], f"the mode notices ({notices})")
    expect(text.count("fenwarp: present cadence:") >= 3,
           f"the cadence is logged again after each change:\n{text[-3000:]}")


def case_window_large_xvfb(args, folder):
    """On a 1440-line display the first window steps up to 1280 x 960."""
    if under_xvfb(args, "window_large_xvfb", "2560x1440x24"):
        return
    text = xvfb_run(args, folder, ["--trace-window"], [], frames="5")
    windows = [m.groups() for m in map(WINDOW.match, text.splitlines()) if m]
    expect(windows and windows[0][2:] == ("1280", "960", "0"), f"first window:\n{text[-2000:]}")


def case_savestate_menu_xvfb(args, folder):
    """The save-state menu holds the guest: slot 5 is empty, Escape closes, frames go on."""
    if under_xvfb(args, "savestate_menu_xvfb"):
        return
    # The menu once the guest runs; in it, each key after the frames that took the one before.
    running = lines_matching(PAD)
    text = xvfb_run(args, folder, ["--trace-pad"],
                    [(running, "F7"), (running, "5"), (running, "Return"), (running, "Escape")])
    lines = text.splitlines()
    osd = [(i, m) for i, m in enumerate(map(OSD.match, lines)) if m]
    empty = [(i, m) for i, m in osd if m.group(3) == "Slot 5 is empty"]
    closed = [(i, m) for i, m in osd if m.group(3) == "Save states closed"]
    expect(len(empty) == 1 and empty[0][1].group(2) == "1200", f"slot 5 is empty:\n{text[-3000:]}")
    expect(len(closed) == 1 and closed[0][1].group(2) == "800", f"the menu closed:\n{text[-3000:]}")
    expect(empty[0][1].group(1) == closed[0][1].group(1), "both notices in one held frame")
    between = [l for l in lines[empty[0][0]:closed[0][0]] if PAD.match(l)]
    expect(not between, f"no frame ran while the menu was open: {between}")
    after = [l for l in lines[closed[0][0]:] if PAD.match(l)]
    expect(len(after) > 10, "frames run again after the menu closed")


def case_analog_key_unfocused(args, folder):
    """The dummy driver's window never has focus: the analog key does nothing there."""
    run = run_events(args, folder, "1 vpad attach Pad A\n20 key F3 down\n", ["--frames", "40"])
    expect(run.code == 0, "the run ends normally", run)
    expect(not [t for _, _, t in osd_lines(run.out) if "mode" in t],
           "no pad-mode notice without focus", run)


def case_analog_xvfb(args, folder):
    """A live pad in a focused window: the analog key, then the pad's mode button, request a mode
    change."""
    if under_xvfb(args, "analog_xvfb"):
        return
    with open(os.path.join(folder, "events.txt"), "w") as f:
        f.write("1 vpad attach Pad A\n300 vpad button 15 1\n301 vpad button 15 0\n")
    # The key once the pad is attached and frames run (its trace), well before frame 300.
    text = xvfb_run(args, folder, ["--events", "events.txt", "--trace-pad"],
                    [(lines_matching(PAD, 2), "F3")], frames="400")
    notices = [(f, ms, t) for f, ms, t in osd_lines(text) if "mode requested" in t]
    expect(len(notices) == 2 and notices[0][1:] == (1500, "Analog mode requested"),
           f"the key, then button 15 ({notices}):\n{text[-3000:]}")
    expect(notices[1][0] >= 300, "the button acts in its own frame")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--psxcore", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "events-")


if __name__ == "__main__":
    sys.exit(main())
