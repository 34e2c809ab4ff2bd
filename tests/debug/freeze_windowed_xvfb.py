"""A paced windowed session of the program under Xvfb, two minutes long unless --seconds says
otherwise: the demo waits for VBlank in one loop and draws a frame after each, which is a healthy
session, so the watchdog keeps its heartbeat going and writes no freeze dump, neither while it plays
nor when SIGTERM ends it. --renderer picks the renderer (the settings' choice when not given). The
script re-runs itself under xvfb-run when no display is set."""
import argparse
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))

import ingame_menu_xvfb as xvfb  # noqa: E402
import startup_cases  # noqa: E402

SESSION_S = 120
START_LIMIT_S = 90
EXIT_LIMIT_S = 30
HEARTBEAT = "psx_freeze_heartbeat.json"
# Frames the session must advance by while it is watched: a stalled one stays put. How fast it
# goes is the machine's business (a loaded one's software rasteriser is slow) and only printed.
MIN_FRAMES = 10


def expect(cond, what, out_path=None):
    if not cond:
        print("FAILED: " + what)
        if out_path is not None:
            with open(out_path, errors="replace") as f:
                print("--- output\n" + f.read()[-6000:])
        sys.exit(1)


def read_heartbeat(cwd):
    # The file is replaced whole, so a read sees one version.
    with open(os.path.join(cwd, HEARTBEAT), encoding="utf-8") as f:
        return json.load(f)


def dumps(*folders):
    return sorted(p for d in folders for p in glob.glob(os.path.join(d, "psx_freeze_dump_*")))


def session(program, cwd, seconds, renderer):
    out_path = os.path.join(cwd, "..", "out.txt")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.pop("SDL_VIDEODRIVER", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    root = os.path.dirname(program)
    with open(out_path, "w") as out:
        cmd = [program, "--no-launcher", "--window-title", "fw-freeze-paced"]
        if renderer:
            cmd += ["--renderer", renderer]
        proc = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env)
    try:
        end = time.monotonic() + START_LIMIT_S
        while startup_cases.EXECUTING not in open(out_path, errors="replace").read():
            expect(proc.poll() is None and time.monotonic() < end, "the session starts", out_path)
            time.sleep(0.2)
        first = None
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            expect(proc.poll() is None, "the session keeps running", out_path)
            expect(dumps(cwd, root) == [], f"no freeze dump while it plays: {dumps(cwd, root)}",
                   out_path)
            if first is None and os.path.exists(os.path.join(cwd, HEARTBEAT)):
                first = (time.monotonic(), read_heartbeat(cwd)["frame_count"])
            time.sleep(1)
        expect(first is not None, f"the heartbeat is written: {os.listdir(cwd)}", out_path)
        last = (time.monotonic(), read_heartbeat(cwd))
        advanced = last[1]["frame_count"] - first[1]
        rate = advanced / (last[0] - first[0])
        expect(advanced >= MIN_FRAMES, f"frames advance ({advanced} frames, {rate:.1f} a second)",
               out_path)
        expect(last[1]["automatic_freeze_dumps"] == 0 and
               last[1]["suppressed_freeze_events"] == 0, f"no freeze event: {last[1]}", out_path)
        proc.send_signal(signal.SIGTERM)
        code = proc.wait(timeout=EXIT_LIMIT_S)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    expect(code == 0, f"SIGTERM ends the session with 0 (got {code})", out_path)
    # The watchdog ticks until the process is gone: the stop itself is no freeze either.
    expect(dumps(cwd, root) == [], f"no freeze dump after the stop: {dumps(cwd, root)}", out_path)
    with open(out_path, errors="replace") as f:
        backend = [line.strip() for line in f if "renderer backend requested" in line]
    print(f"ok {seconds} s at {rate:.1f} frames a second, no freeze dump; {backend}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=SESSION_S)
    parser.add_argument("--renderer")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return xvfb.rerun_under_xvfb(__file__, sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="freeze-paced-") as folder:
        cwd = os.path.join(folder, "cwd")
        os.makedirs(cwd)
        program = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                       os.path.join(folder, "root"))
        session(program, cwd, args.seconds, args.renderer)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
