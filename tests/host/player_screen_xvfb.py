"""A player's save states and window in the real program under Xvfb (OpenGL, no launcher):

  states   three slots saved from the F7 menu, each with a different demo colour (Cross between
           them): the slot files and their thumbnails on disk, the menu showing three thumbnails,
           and each slot loaded from the menu in another order restoring its own colour and an
           earlier frame
  window   Alt+Return to fullscreen and back, then the window resized: each picture is the
           demo's 4:3 picture scaled to fit and centred, with black bars beside it
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import dbg  # noqa: E402
import ingame_menu_xvfb as menu  # noqa: E402

TITLE = "fw-screen"
# The demo's state in RAM (guest/demo/demo.ld): magic, frame, angle x, angle y, colour, buttons.
DEMO_STATE = "0x800F0000"
DEMO_STATE_BYTES = 24
DEMO_MAGIC = 0x4F4D4544
SLOTS = (1, 2, 3)
LOAD_ORDER = (2, 1, 3)
STATE_FILE = "openbios/state_80010000_slot%02d.pst"
THUMB_FILE = "openbios/state_80010000_slot%02d.thumb"
# Cross is X on the keyboard; held for a few frames so that the pad sampling sees it.
# Game frames the pad's Cross is held for (the game reads its pad once a frame), and frames the
# window presents before a look at what a change shows.
HOLD_FRAMES = 10
SETTLE_FRAMES = 30
# Game frames after the save-state menu closes before the game's state is read.
RUN_FRAMES = 2
# The demo's frame loop, after its start-up picture.
RUNNING = "tty: DEMO: picture"
# The save-state panel lists three slots between its header and its footer.
PANEL_ROWS = (58, 394)
THUMBNAIL_COLOURS = 40
# The demo's picture and, in it, a pixel of the sun in the sky picture at the top right.
NATIVE = (320, 240)
SUN = (293, 20)
SUN_COLOUR = (248, 224, 56)
BAR = (0, 0, 0)
WINDOWED = (1280, 960)
FULLSCREEN = (1920, 1080)
RESIZED = (1000, 600)
EDGE = 2
NOTICE_SHOTS = 6


def ask(run, cmd, **fields):
    fields.update({"cmd": cmd, "id": 1})
    return json.loads(dbg.request(json.dumps(fields), run.port, timeout=30))


def demo_state(run):
    newest = ask(run, "history")["newest"]
    reply = ask(run, "read_frame_ram", frame=newest, addr=DEMO_STATE, len=DEMO_STATE_BYTES)
    menu.expect(reply.get("ok"), f"the demo's state reads back: {reply}")
    magic, frame, _, _, colour, _ = struct.unpack("<6I", bytes.fromhex(reply["hex"]))
    menu.expect(magic == DEMO_MAGIC, f"the demo runs: magic {magic:#x}")
    return frame, colour


def wait_status(run, generation, op, slot):
    end = time.time() + menu.STATE_WAIT * 5
    while True:
        status = ask(run, "savestate_status")
        if status["generation"] >= generation or time.time() > end:
            break
        time.sleep(0.1)
    menu.expect(status["generation"] == generation and status["last_ok"] == 1 and
                status["last_op"] == op and status["last_slot"] == slot - 1,
                f"{op} of slot {slot} done: {status}")


def game_frames_pass(run, count):
    """Waits until the game has run `count` more frames (a paused game runs none)."""
    start = ask(run, "frame")["frame"]
    end = time.time() + menu.STATE_WAIT * 5
    while ask(run, "frame")["frame"] < start + count and time.time() < end:
        time.sleep(0.1)


def runs_on(run):
    """Waits until the save-state menu has closed and the game has run frames since: its frame
    history then holds the state the menu saved or loaded, and the game reads its pad again."""
    end = time.time() + menu.STATE_WAIT
    while ask(run, "overlay_status")["save_menu_open"] and time.time() < end:
        time.sleep(0.1)
    game_frames_pass(run, RUN_FRAMES)


def cross(run):
    """The pad's Cross held while the game reads it, then released as long."""
    subprocess.run(["xdotool", "keydown", "x"], check=True, timeout=10)
    game_frames_pass(run, HOLD_FRAMES)
    subprocess.run(["xdotool", "keyup", "x"], check=True, timeout=10)
    game_frames_pass(run, HOLD_FRAMES)


def colour_count(path, top, bottom):
    out = subprocess.run(["convert", path, "-crop", f"{640}x{bottom - top}+0+{top}", "+repage",
                          "-unique-colors", "-format", "%w", "info:"], check=True,
                         capture_output=True, text=True, timeout=30).stdout
    return int(out)


def case_states(fw, root, cwd):
    run = menu.Program(fw, cwd, menu.free_port(), {}, TITLE)
    try:
        menu.expect(run.wait_for("LISTENING") and run.wait_for(menu.READY),
                    "the program is ready:\n" + run.text()[-3000:])
        window, _, _ = menu.find_window(TITLE)
        menu.expect(ask(run, "set_snapshot", slot=0, addr=DEMO_STATE)["ok"], "RAM snapshots")
        menu.x_acks.presented(window, SETTLE_FRAMES)
        saved = {}
        generation = 0
        for slot in SLOTS:
            menu.key("F7", str(slot), "s")
            generation += 1
            wait_status(run, generation, "save", slot)
            runs_on(run)
            saved[slot] = demo_state(run)
            cross(run)
        for slot in SLOTS:
            for name in (STATE_FILE, THUMB_FILE):
                path = os.path.join(root, name % (slot - 1))
                menu.expect(os.path.isfile(path) and os.path.getsize(path) > 0, "on disk: " + path)
        colours = [saved[slot][1] for slot in SLOTS]
        menu.expect(len(set(colours)) == len(SLOTS), f"three colours were saved: {colours}")
        # Slot 2 selected: the panel shows slots 1 to 3, each with its thumbnail.
        menu.key("F7", "2")
        panel = os.path.join(cwd, "panel.png")
        reply = ask(run, "overlay_image", panel="save_states", path="panel.png")
        menu.expect(reply.get("ok"), f"the save-state panel: {reply}")
        step = (PANEL_ROWS[1] - PANEL_ROWS[0]) // len(SLOTS)
        counts = [colour_count(panel, PANEL_ROWS[0] + i * step, PANEL_ROWS[0] + (i + 1) * step)
                  for i in range(len(SLOTS))]
        menu.expect(all(n >= THUMBNAIL_COLOURS for n in counts),
                    f"a thumbnail in each of the three rows (colours {counts})")
        menu.key("Escape")
        before = demo_state(run)[0]
        for slot in LOAD_ORDER:
            menu.key("F7", str(slot), "l")
            generation += 1
            wait_status(run, generation, "load", slot)
            runs_on(run)
            frame, colour = demo_state(run)
            menu.expect(colour == saved[slot][1] and frame < before,
                        f"slot {slot} restores colour {saved[slot][1]} at an earlier frame than "
                        f"{before}: colour {colour} at frame {frame}")
            menu.x_acks.presented(window, SETTLE_FRAMES)
    finally:
        run.stop()


def shot(window, folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", window, path], check=True, timeout=30)
    return path


def picture_box(path):
    """The box of everything that is not black: (x, y, w, h). A black frame added around the
    image makes black the colour that trimming removes."""
    out = subprocess.run(["convert", path, "-bordercolor", "black", "-border", "1", "-fuzz", "1%",
                          "-trim", "-format", "%X %Y %w %h", "info:"], check=True,
                         capture_output=True, text=True, timeout=30).stdout
    x, y, w, h = (int(v) for v in out.replace("+", "").split())
    return x - 1, y - 1, w, h


def expect_scaled(window, folder, name, size):
    """The window has `size`, and its picture is the demo's scaled to fit and centred."""
    _, width, height = menu.find_window(TITLE)
    menu.expect((width, height) == size, f"{name}: the window is {size}: {width}x{height}")
    scale = min(width / NATIVE[0], height / NATIVE[1])
    want_w, want_h = round(NATIVE[0] * scale), round(NATIVE[1] * scale)
    left, top = (width - want_w) // 2, (height - want_h) // 2
    # The notice of a mode change covers part of a bar for a moment.
    for _ in range(NOTICE_SHOTS):
        x, y, w, h = picture_box(shot(window, folder, name + ".png"))
        fits = abs(x - left) <= EDGE and abs(y - top) <= EDGE and abs(w - want_w) <= EDGE and \
            abs(h - want_h) <= EDGE
        if fits:
            break
        menu.x_acks.presented(window, SETTLE_FRAMES)
    menu.expect(fits,
                f"{name}: the picture fills {want_w}x{want_h} at {left},{top}: {w}x{h} at {x},{y}")
    sun = (left + round(SUN[0] * scale), top + round(SUN[1] * scale))
    got = menu.pixel(window, folder, name + "-sun.png", *sun)
    menu.expect(menu.near(got, SUN_COLOUR), f"{name}: the sun at {sun}: {got}")
    if left > EDGE:
        bar = menu.pixel(window, folder, name + "-bar.png", left // 2, height // 2)
        menu.expect(bar == BAR, f"{name}: a black bar beside the picture: {bar}")


def case_window(fw, cwd, folder):
    run = menu.Program(fw, cwd, menu.free_port(), {}, TITLE)
    try:
        menu.expect(run.wait_for("LISTENING") and run.wait_for(menu.READY),
                    "the program is ready:\n" + run.text()[-3000:])
        window, _, _ = menu.find_window(TITLE)
        menu.expect(run.wait_for(RUNNING), "the demo runs:\n" + run.text()[-3000:])
        menu.x_acks.presented(window, SETTLE_FRAMES)
        expect_scaled(window, folder, "windowed", WINDOWED)
        menu.key("alt+Return")
        menu.expect(run.wait_menu({"fullscreen": 1})["fullscreen"] == 1,
                    "Alt+Return goes fullscreen")
        menu.x_acks.presented(window, SETTLE_FRAMES)
        expect_scaled(window, folder, "fullscreen", FULLSCREEN)
        menu.key("alt+Return")
        menu.expect(run.wait_menu({"fullscreen": 0})["fullscreen"] == 0,
                    "Alt+Return comes back to the window")
        menu.x_acks.presented(window, SETTLE_FRAMES)
        expect_scaled(window, folder, "back", WINDOWED)
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(RESIZED[0]),
                        str(RESIZED[1])], check=True, timeout=menu.x_acks.WAIT)
        menu.x_acks.presented(window, SETTLE_FRAMES)
        expect_scaled(window, folder, "resized", RESIZED)
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("case", choices=["states", "window"])
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return menu.rerun_under_xvfb(__file__, sys.argv[1:])
    with menu.laid_out(args, "player-screen-") as (folder, root, cwd, fw):
        if args.case == "states":
            case_states(fw, root, cwd)
        else:
            case_window(fw, cwd, folder)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
