"""The host frame of the real program in a window under Xvfb.

  --case sound   a software window with SDL's disk audio driver: the demo's sound that the host
                 frame sends to the audio device lands in a file, checked after the run
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import startup_cases  # noqa: E402

# 16-bit stereo at 44.1 kHz: the window runs for about ten seconds, so a second of sound is a
# generous floor for a device that was fed all along.
BYTES_PER_SECOND = 44100 * 2 * 2


def expect(cond, what, run=None):
    if not cond:
        print("FAILED: " + what)
        if run is not None:
            print("--- stdout\n" + run.out[-4000:] + "\n--- stderr\n" + run.err[-4000:])
        sys.exit(1)


def case_sound(fw, cwd):
    sound = os.path.join(cwd, "sound.raw")
    run = startup_cases.window_run(fw, cwd, "sigterm", "--renderer", "software",
                                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
    expect("exit_code=0" in run.out, "SIGTERM ends the window run with 0", run)
    expect("headless" not in run.out, "a window run", run)
    expect(os.path.isfile(sound), "the disk audio driver wrote its file", run)
    size = os.path.getsize(sound)
    expect(size >= BYTES_PER_SECOND, f"at least a second of sound reached the device: {size}", run)
    with open(sound, "rb") as f:
        data = f.read()
    sounding = len(data) - data.count(0)
    expect(sounding * 4 >= len(data), f"the demo's sound, not silence: {sounding} of {len(data)}")


CASES = {"sound": case_sound}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="host-window-") as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                  root)
        CASES[args.case](fw, cwd)
    print("PASS", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
