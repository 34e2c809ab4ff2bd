"""The host frame of the real program in a window under Xvfb.

  --case sound   a software window with SDL's disk audio driver: the demo's sound that the host
                 frame sends to the audio device lands in a file, checked after the run
  --case card_flush
                 the demo's save on Start cannot be published (a folder stands where the card file
                 was), so the card stays changed in memory; the program's exit writes it, and
                 card1.mcd holds the save after the run
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import startup_cases  # noqa: E402
import player_paths_xvfb as paths  # noqa: E402

# 16-bit stereo at 44.1 kHz: the window runs for about ten seconds, so a second of sound is a
# generous floor for a device that was fed all along.
BYTES_PER_SECOND = 44100 * 2 * 2


def expect(cond, what, run=None):
    if not cond:
        print("FAILED: " + what)
        if run is not None:
            print("--- stdout\n" + run.out[-4000:] + "\n--- stderr\n" + run.err[-4000:])
        sys.exit(1)


def case_sound(fw, _root, cwd):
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


# The demo's save: one sector of card 1 that begins with its magic.
SAVE_AT = 0x3F * 128
SAVE_MAGIC = b"FWDS"
WAIT = 60


def wait_until(cond, timeout=WAIT):
    end = time.time() + timeout
    while not cond() and time.time() < end:
        time.sleep(0.1)
    return cond()


def case_card_flush(fw, root, cwd):
    card = os.path.join(root, "card1.mcd")
    run = paths.Program(fw, cwd, ["--no-launcher", "--renderer", "software"], {})
    try:
        expect(run.wait_for(startup_cases.EXECUTING) and wait_until(lambda: os.path.isfile(card)),
               "the session starts with card 1 made")
        os.remove(card)
        os.mkdir(card)
        paths.focus_game()
        time.sleep(1)
        # Return is the pad's Start: the demo writes its save, whose publish fails.
        subprocess.run(["xdotool", "keydown", "Return"], check=True, timeout=10)
        time.sleep(0.4)
        subprocess.run(["xdotool", "keyup", "Return"], check=True, timeout=10)
        time.sleep(2)
        expect(os.path.isdir(card) and not os.listdir(card), "nothing was written over the folder")
        os.rmdir(card)
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the run with 0 (got {code}): {run.text()[-3000:]}")
    expect(os.path.isfile(card), "the exit wrote card 1")
    with open(card, "rb") as f:
        data = f.read()
    expect(len(data) == 128 * 1024, f"a whole card: {len(data)} bytes")
    expect(data[SAVE_AT:SAVE_AT + len(SAVE_MAGIC)] == SAVE_MAGIC, "card 1 holds the demo's save")


CASES = {"sound": case_sound, "card_flush": case_card_flush}
# The cases that drive the window themselves run under an X server of their own.
UNDER_XVFB = {"card_flush"}


if __name__ == "__main__":
    sys.exit(paths.case_main(CASES, UNDER_XVFB, "host-window-"))
