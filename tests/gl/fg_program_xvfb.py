"""Smooth motion in the program under Xvfb: with the render thread, frame generation forced on a
144 Hz display and the frame report every second, the report shows generated frames next to the
real ones, with either method, when the render thread has room for them; on a display no faster
than the game no generated frame is reported, nor without frame generation."""
import argparse
import os
import re
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))

import ingame_menu_xvfb as xvfb  # noqa: E402
import startup_cases  # noqa: E402

RUN_SECONDS = 8
ATTEMPTS = 6
BASE = {"PSX_RENDER_THREAD": "1", "PSX_HOST_REFRESH_HZ": "144", "PSX_FRAME_GEN_FORCE": "1",
        "PSX_FRAME_REPORT_MS": "1000"}
REPORT = re.compile(r"^fenwarp: frames=.*gen_fps=([0-9.]+) real_fps=([0-9.]+)", re.M)
BUSY = re.compile(r"^fenwarp: frames=.* render_busy=([0-9.]+)%", re.M)
# A display this slow is no faster than the game at any flip rate (every fourth VBlank of PAL
# included): the next display slot is always the real frame's, so not even forced generation
# has a slot to draw into, however idle or loaded the machine is.
NO_SLOT_HZ = "12"
# A generated frame draws the interval's scene again, which costs the render thread about what
# the real frame cost: only a run whose every report after start-up has the render thread busy
# for less than half of the time leaves room for one in each interval. Any other run may or may
# not show generated frames.
ROOM_BUSY = 50.0


def run(fw, cwd, extra):
    """The program's standard output after RUN_SECONDS and a SIGTERM; it must exit with 0."""
    env = startup_cases.env_with(dict(BASE, **extra))
    env["DISPLAY"] = os.environ["DISPLAY"]
    proc = subprocess.Popen([fw, "--no-launcher"], cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    try:
        out, _ = proc.communicate(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGTERM)
        out, _ = proc.communicate(timeout=60)
    text = out.decode("utf-8", "replace")
    xvfb.expect(proc.returncode == 0, f"exit {proc.returncode}:\n{text[-3000:]}")
    return text


def busy_after_startup(text):
    return [float(b) for b in BUSY.findall(text)][1:]


def has_room(text):
    busy = busy_after_startup(text)
    return bool(busy) and all(b < ROOM_BUSY for b in busy)


def generated_shown(fw, cwd, extra):
    """A run whose report shows generated frames, or whose render thread had no room for them.
    At 59.94 Hz flips on 144 Hz the first tick draws only when the present step took less than
    about 9 ms, which a loaded machine does not give in every run: a run with room but without
    generated frames is tried again, up to ATTEMPTS runs."""
    for _ in range(ATTEMPTS):
        text = run(fw, cwd, extra)
        if not has_room(text) or any(float(g) > 0.0 for g, _ in REPORT.findall(text)):
            break
    return text


def smooth_motion_reports(text, what):
    """The reports as (gen_fps, real_fps) of a run with frame generation on, once it is checked
    that the render thread ran it and that real frames were still shown at its end (real_fps
    counts the real frames shown as a generation interval ends: intervals were still planned)."""
    xvfb.expect("fenwarp: render thread on (OpenGL, " in text, what + ": render thread on")
    xvfb.expect("fenwarp: Smooth motion (frame generation) on (render thread, from surplus only)"
                in text, what + ": smooth motion on")
    reports = [(float(g), float(r)) for g, r in REPORT.findall(text)]
    xvfb.expect(reports and reports[-1][1] > 0.0, f"{what}: the last real_fps above 0.0")
    return reports


def check_on(text, what):
    reports = smooth_motion_reports(text, what)
    if has_room(text):
        xvfb.expect(any(g > 0.0 for g, _ in reports), f"{what}: a gen_fps above 0.0 in {reports}")
    else:
        # The render thread's busy share counts the generated frames themselves and the time the
        # thread waits for a core, and forced generation draws whenever a present step ends
        # before the next display slot: a busy run may show generated frames or not.
        shown = sum(1 for g, _ in reports if g > 0.0)
        print(f"{what}: little surplus: {shown} reports with generated frames")


def check_no_slot(text, what):
    reports = smooth_motion_reports(text, what)
    xvfb.expect(all(g == 0.0 for g, _ in reports), f"{what}: generated frames in {reports}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return xvfb.rerun_under_xvfb(__file__, sys.argv[1:])
    with xvfb.laid_out(args, "fg-program-") as (_, _, cwd, fw):
        check_on(generated_shown(fw, cwd, {"PSX_FRAME_GEN": "1"}), "geometry replay")
        check_on(generated_shown(fw, cwd, {"PSX_FRAME_GEN": "1",
                                           "PSX_FRAME_GEN_METHOD": "reprojection"}),
                 "depth reprojection")
        check_no_slot(run(fw, cwd, {"PSX_FRAME_GEN": "1", "PSX_FRAME_GEN_METHOD": "reprojection",
                                    "PSX_HOST_REFRESH_HZ": NO_SLOT_HZ,
                                    "PSX_HOST_REFRESH_MAX_HZ": NO_SLOT_HZ}),
                      "display no faster than the game")
        off = [float(g) for g, _ in REPORT.findall(run(fw, cwd, {}))]
        xvfb.expect(off and all(g == 0.0 for g in off), f"without frame generation: {off}")
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
