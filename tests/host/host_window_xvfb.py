"""The host frame of the real program in a window under Xvfb.

  --case sound   a software window with SDL's disk audio driver: the demo's sound that the host
                 frame sends to the audio device lands in a file, checked after the run
  --case card_flush
                 the demo's save on Start cannot be published (a folder stands where the card file
                 was), so the card refuses the write but stays changed in memory; the program's
                 exit writes it, and card1.mcd lists the save file after the run
  --case picture a software window on a machine whose OpenGL rasterises on the CPU (Xvfb's):
                 the window presents through SDL's software renderer, and its picture, taken by
                 the debug server while the host holds the game paused, is the game's display
                 scaled up by whole pixels into the middle of the window; widened, the window's
                 shot holds the picture between two black bars; a driver named in
                 SDL_RENDER_DRIVER is kept
"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import startup_cases  # noqa: E402
import player_paths_xvfb as paths  # noqa: E402
from png_read import read_png  # noqa: E402
import demo_save  # noqa: E402

# 16-bit stereo at 44.1 kHz: the window is kept until the device has taken two seconds, so a
# second of sound is a generous floor for a device that was fed all along.
BYTES_PER_SECOND = 44100 * 2 * 2
SOUND_KEPT_SECONDS = 2


def expect(cond, what, run=None):
    if not cond:
        print("FAILED: " + what)
        if run is not None:
            print("--- stdout\n" + run.out[-4000:] + "\n--- stderr\n" + run.err[-4000:])
        sys.exit(1)


def case_sound(fw, _root, cwd):
    sound = os.path.join(cwd, "sound.raw")
    run = startup_cases.window_run(fw, cwd, "sigterm", "--renderer", "software",
                                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound,
                                        "WAIT_FILE": sound,
                                        "WAIT_BYTES": str(SOUND_KEPT_SECONDS * BYTES_PER_SECOND)})
    expect("exit_code=0" in run.out, "SIGTERM ends the window run with 0", run)
    expect("headless" not in run.out, "a window run", run)
    expect(os.path.isfile(sound), "the disk audio driver wrote its file", run)
    size = os.path.getsize(sound)
    expect(size >= BYTES_PER_SECOND, f"at least a second of sound reached the device: {size}", run)
    with open(sound, "rb") as f:
        data = f.read()
    sounding = len(data) - data.count(0)
    expect(sounding * 4 >= len(data), f"the demo's sound, not silence: {sounding} of {len(data)}")


WAIT = 60


def wait_until(cond, timeout=WAIT):
    end = time.time() + timeout
    while not cond():
        if time.time() >= end:
            return False
        time.sleep(0.1)
    return True


def case_card_flush(fw, root, cwd):
    card = os.path.join(root, "card1.mcd")
    run = paths.Program(fw, cwd, ["--no-launcher", "--renderer", "software"], {})
    try:
        expect(run.wait_for(startup_cases.EXECUTING) and wait_until(lambda: os.path.isfile(card)),
               "the session starts with card 1 made")
        os.remove(card)
        os.mkdir(card)
        window = paths.focus_game()
        paths.x_acks.presented(window, paths.READY_FRAMES)
        # Return is the pad's Start, held until the demo answers: its save file's first write
        # cannot be published, so the card refuses it and the demo reports the save failed.
        subprocess.run(["xdotool", "keydown", "Return"], check=True, timeout=10)
        try:
            expect(wait_until(lambda: "tty: DEMO: save failed" in run.text()),
                   "the demo reports the save it could not publish: " + run.text()[-3000:])
        finally:
            subprocess.run(["xdotool", "keyup", "Return"], check=True, timeout=10)
        expect(os.path.isdir(card) and not os.listdir(card), "nothing was written over the folder")
        os.rmdir(card)
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the run with 0 (got {code}): {run.text()[-3000:]}")
    expect(os.path.isfile(card), "the exit wrote card 1")
    with open(card, "rb") as f:
        data = f.read()
    expect(len(data) == 128 * 1024, f"a whole card: {len(data)} bytes")
    # What the card accepted in memory before the refusal, the save file's directory entry, is
    # on disk: the exit wrote the changed card.
    expect(demo_save.save_block(data) is not None, "card 1 lists the demo's save file")


# The demo's 3D scene is up by then.
PICTURE_FRAME = 200
# A window wider than 4:3, for the letterboxed shot.
WIDE = (1000, 700)
# Presents of the window between two looks at the game's frame count that find it held.
HELD_PRESENTS = 3
# The share of the display's pixels that the held window picture shows unchanged, at least.
SHOWN_SHARE = (3, 4)
CPU_OPENGL = re.compile(r"^fenwarp: OpenGL here rasterises on the CPU \(llvmpipe[^\n]*\); the "
                        r"window presents through SDL's software renderer$", re.M)


def picture_file(cwd, port, cmd, name=None):
    """A picture the debug server writes into the working folder, once the file is there (the
    server publishes it whole under its name)."""
    name = name or cmd["cmd"] + ".png"
    reply = paths.debug(port, dict(cmd, path=name))
    path = os.path.join(cwd, name)
    expect(reply.get("ok") is True and wait_until(lambda: os.path.isfile(path)),
           f"{cmd['cmd']} writes {name}: {reply}")
    return read_png(path)


def held(port, window):
    """True once the game's frame count stands still while the window presents frames: the
    host's pause has taken hold."""
    before = paths.debug(port, {"cmd": "frame"})["frame"]
    paths.x_acks.presented(window, HELD_PRESENTS)
    return paths.debug(port, {"cmd": "frame"})["frame"] == before


def case_picture(fw, _root, cwd):
    port = paths.free_port()
    run = paths.Program(fw, cwd, ["--no-launcher", "--renderer", "software", "--debug-port",
                                  str(port)], {"PSX_DEBUG_SERVER": "1"})
    try:
        paths.expect(run.wait_for(f"fenwarp: debug server LISTENING on 127.0.0.1:{port}") and
                     run.wait_for(startup_cases.EXECUTING), "the session runs", run)
        paths.expect(CPU_OPENGL.search(run.text()), "the window leaves the CPU's OpenGL", run)
        paths.expect(wait_until(lambda: paths.debug(port, {"cmd": "frame"})["frame"] >=
                                PICTURE_FRAME), f"the session reaches frame {PICTURE_FRAME}", run)
        window_id = subprocess.run(["xdotool", "search", "--sync", "--name", paths.TITLE],
                                   check=True, capture_output=True, text=True,
                                   timeout=60).stdout.split()[0]
        paths.wait_debug(port, {"cmd": "host_pause", "on": 1}, {"ok": True})
        paths.expect(wait_until(lambda: held(port, window_id)), "the pause holds the game", run)
        # Held, the window shows the last frame presented, which the display still shows.
        width, height, display = picture_file(cwd, port, {"cmd": "screenshot_file"})
        window_w, window_h, window = picture_file(cwd, port, {"cmd": "present_shot"})
        paths.wait_debug(port, {"cmd": "host_pause", "on": 0}, {"ok": True})
        # A window wider than 4:3 letterboxes the picture; its shot holds both bars.
        subprocess.run(["xdotool", "windowsize", "--sync", window_id, str(WIDE[0]),
                        str(WIDE[1])], check=True, timeout=30)
        # The session takes the new size at one of its next frames: each shot follows presents.
        shots = []

        def wide_shot():
            paths.x_acks.presented(window_id, HELD_PRESENTS)
            shots.append(picture_file(cwd, port, {"cmd": "present_shot"},
                                      f"wide{len(shots)}.png"))
            return shots[-1][:2] == WIDE
        wait_until(wide_shot)
        wide_w, wide_h, wide = shots[-1]
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the run with 0 (got {code})")
    # The 4:3 picture fills the window's height, letterboxed into its width.
    scale = window_h // height
    left, top = (window_w - scale * width) // 2, (window_h - scale * height) // 2
    expect(scale >= 2 and scale * height == window_h and left >= 0,
           f"a {width}x{height} display in a {window_w}x{window_h} window")
    blocks = [(x, y) for y in range(window_h) for x in range(left, left + scale * width)
              if window[y][x] != window[y - (y - top) % scale][x - (x - left) % scale]]
    expect(not blocks, f"each display pixel is a {scale}x{scale} block: wrong at {blocks[:5]}")
    bars = [(x, y) for y in range(window_h)
            for x in [*range(left), *range(left + scale * width, window_w)]
            if window[y][x] != (0, 0, 0)]
    expect(not bars, f"the bars beside the picture are black: wrong at {bars[:5]}")
    # The held picture is the frame before the display's own (the demo draws into the shown
    # buffer), so the moving scene may differ; everything else matches exactly.
    same = sum(window[top + scale * y][left + scale * x] == display[y][x]
               for y in range(height) for x in range(width))
    expect(same * SHOWN_SHARE[1] >= width * height * SHOWN_SHARE[0],
           f"the window shows the display: {same} of {width * height} pixels")
    expect(len({p for row in display for p in row}) > 1, "the display shows the game")
    middle = wide[wide_h // 2]
    shown = [x for x in range(wide_w) if middle[x] != (0, 0, 0)]
    bars = (shown[0], wide_w - 1 - shown[-1]) if shown else (0, 0)
    expect((wide_w, wide_h) == WIDE and min(bars) > 0 and abs(bars[0] - bars[1]) <= 1,
           f"the {wide_w}x{wide_h} shot shows the picture between two bars: {bars}")
    # A driver the player names in SDL_RENDER_DRIVER stands.
    run = paths.Program(fw, cwd, ["--no-launcher", "--renderer", "software"],
                        {"SDL_RENDER_DRIVER": "opengl"})
    try:
        paths.expect(run.wait_for(startup_cases.EXECUTING), "the named driver's session runs", run)
        paths.expect(not CPU_OPENGL.search(run.text()), "the named OpenGL driver is kept", run)
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the second run with 0 (got {code})")


CASES = {"sound": case_sound, "card_flush": case_card_flush, "picture": case_picture}
# The cases that drive the window themselves run under an X server of their own.
UNDER_XVFB = {"card_flush", "picture"}


if __name__ == "__main__":
    sys.exit(paths.case_main(CASES, UNDER_XVFB, "host-window-"))
