"""A player's paths through the real program under Xvfb, one case a run: the notice font draws
the program's own em dash, a hotkey's key is not also a pad button, the disc chooser takes .iso
and .img images, a card that does not exist yet is a new empty card in the card manager, the
launcher ends soon after SIGTERM, the controller page's labels fit at 1280x800, and a player's
path from the launcher's Software renderer to quick save, quick load and rewind."""
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import player_run as pr  # noqa: E402

ui_shot = pr.ui_shot
EXIT_WAIT = 30
SIGTERM_BOUND = 0.5

# The Settings tab and its Renderer row's "Software"; the quick save's file and the time it takes.
SETTINGS_RENDERER_SOFTWARE = "click:896,47;wait:20;click:380,238;wait:10;click:300,288;wait:5;"
STATE_PREFIX = "state_"
QUICK_SLOT = "_quick."
STATE_WAIT = 60
# Game frames a loaded state runs on for: the game goes on.
GOES_ON_FRAMES = 30

# The controller page at 1280x800 (the launcher window is 1100x768): the input row's right end
# where the box clips, the label column's "L-Stick Up" and "L-Stick Right" rows, and text pixels.
SMALL_SCREEN = "-screen 0 1280x800x24"
SMALL_BOUNDS = "1280x800"
DELETE_ROW = (800, 188, 1060, 205)
BOX_CLIP = 1038
BUTTON_PADDING = 4
STICK_ROWS = ((48, 516, 165, 533), (48, 630, 165, 647))
WHOLE_WORD = 10
INK_SUM = 330
INK_SPREAD = 40

# The notice image: 4 pixels of padding, then 16 x 16 cells of 8 x 8 glyphs drawn twice as big.
OSD_PAD = 4
OSD_CELL = 16
OSD_INK = (255, 255, 255)
REWIND_OFF = "Rewind is off \u2014 enable it in Settings"
EM_DASH_ROWS = (0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x00)

# The demo's save: the magic "FWDS" at the start of card sector 0x3F.
SAVE_AT = 0x3F * 128
SAVE_MAGIC = b"FWDS"
# Game frames keys are held for (the game reads its pad once a frame), and the frames the demo
# has after their release to write its card.
HOLD_FRAMES = 10
SAVE_FRAMES = 120

# The dashboard's Browse For Disc button, and the session's line for the demo disc.
BROWSE_FOR_DISC = "click:224,621;wait:60;"
DISC_MOUNTED = "fenwarp: disc region NTSC-U (serial SLUS-00001)"

# The dashboard's Open Memory Card Manager button, the manager's close box, and where each slot
# shows its card's state line (green for a valid card).
OPEN_CARD_MANAGER = "click:567,487;wait:30;"
CLOSE_CARD_MANAGER = "click:1062,29;wait:10;"
VALID_LINES = ((60, 300, 300, 316), (582, 300, 822, 316))
VALID_GREEN = (89, 217, 140)
GREEN_TOLERANCE = 12
GREEN_ENOUGH = 40
CARD_BYTES = 128 * 1024


def png_pixels(path):
    """An RGB picture through ImageMagick: (width, height, bytes)."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True, timeout=30).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    return int(fields[1]), int(fields[2]), ppm[at + 1:]


def cell_rows(picture, column):
    """The glyph in one cell of the notice's first line, as eight row bytes."""
    width, _, data = picture
    rows = []
    for gy in range(8):
        row = 0
        for gx in range(8):
            x = OSD_PAD + OSD_CELL * column + 2 * gx
            y = OSD_PAD + 2 * gy
            at = (y * width + x) * 3
            if tuple(data[at:at + 3]) == OSD_INK:
                row |= 1 << gx
        rows.append(row)
    return tuple(rows)


def stop_with_sigterm(run):
    run.proc.send_signal(signal.SIGTERM)
    try:
        run.proc.wait(timeout=EXIT_WAIT)
    finally:
        run.stop()


def case_font(args, folder):
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    run = pr.Run(fw, launcher=False)
    try:
        pr.expect(run.booted(), "the session starts", run.tail)
        run.window()
        run.keys("F8")
        # The debug server writes bare file names only, into the program's working folder.
        reply = run.ask_until("host_osd_shot", lambda r: r.get("ok"), path="notice.png")
        shot = os.path.join(run.folder, "notice.png")
        pr.expect(reply.get("ok") and os.path.exists(shot), f"the notice picture: {reply}")
        picture = png_pixels(shot)
        column = REWIND_OFF.index("\u2014")
        pr.expect(picture[0] == 2 * OSD_PAD + OSD_CELL * len(REWIND_OFF),
                  f"one cell for each character of {REWIND_OFF!r} (width {picture[0]})")
        got = cell_rows(picture, column)
        pr.expect(got == EM_DASH_ROWS, f"the em dash is drawn as one (rows {got})")
        pr.expect(cell_rows(picture, 0) != cell_rows(picture, column - 1),
                  "the picture holds the notice's letters")
    finally:
        run.stop()


def hold(run, keys):
    """The keys pressed together and held while the game runs HOLD_FRAMES frames, then released
    while it runs as many."""
    for key in keys:
        subprocess.run(["xdotool", "keydown", key], check=True, timeout=ui_shot.SYNC_TIMEOUT)
    pr.expect(run.frames_pass(HOLD_FRAMES), "the game runs with the keys held", run.tail)
    for key in reversed(keys):
        subprocess.run(["xdotool", "keyup", key], check=True, timeout=ui_shot.SYNC_TIMEOUT)
    pr.expect(run.frames_pass(HOLD_FRAMES), "the game runs with the keys up", run.tail)


def saved_on_card(folder):
    path = os.path.join(folder, "card1.mcd")
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        return f.read()[SAVE_AT:SAVE_AT + len(SAVE_MAGIC)] == SAVE_MAGIC


def case_hotkey(args, folder):
    # Alt+Return twice switches the window mode twice and saves nothing; Return alone is the
    # pad's Start and saves (the demo writes its card on Start).
    for keys, saves in ((("alt", "Return"), False), (("Return",), True)):
        fw = pr.program_folder(args, os.path.join(folder, "+".join(keys)), mods=False)
        run = pr.Run(fw, launcher=False)
        try:
            pr.expect(run.booted(), "the session starts", run.tail)
            run.window()
            for _ in range(2 if len(keys) > 1 else 1):
                hold(run, keys)
            pr.expect(run.frames_pass(SAVE_FRAMES), "the game runs on", run.tail)
        finally:
            stop_with_sigterm(run)
        pr.expect(saved_on_card(run.folder) == saves,
                  f"{'+'.join(keys)}: the demo {'saves' if saves else 'saves nothing'} on card 1",
                  run.tail)


def fake_zenity(folder, answer):
    """A zenity first on PATH that prints `answer`, as the desktop's file dialog would."""
    bindir = os.path.join(folder, "fakebin")
    os.makedirs(bindir, exist_ok=True)
    path = os.path.join(bindir, "zenity")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "{answer}"\n')
    os.chmod(path, 0o755)
    return {"PATH": bindir + os.pathsep + os.environ.get("PATH", "")}


def case_iso(args, folder):
    # Browse For Disc with an image in each of the two formats, then PLAY: the disc is taken,
    # remembered in disc.cfg and mounted by the session.
    for name, source in (("demo.iso", "demo.iso"), ("demo.img", "demo.bin")):
        root = os.path.join(folder, name)
        fw = pr.program_folder(args, root, mods=False)
        image = os.path.join(folder, "discs-" + name, name)
        os.makedirs(os.path.dirname(image))
        shutil.copy(os.path.join(args.build, "demo", source), image)
        run = pr.Run(fw, BROWSE_FOR_DISC, env=fake_zenity(root, image))
        try:
            pr.expect(run.booted(), f"{name}: PLAY starts the session", run.tail)
            pr.expect("That file type is not allowed" not in run.text(),
                      f"{name}: the disc chooser takes the image", run.tail)
            pr.expect(run.wait_for(DISC_MOUNTED), f"{name}: the session mounts it", run.tail)
        finally:
            run.stop()
        remembered = run.file("disc.cfg")
        pr.expect(remembered == image + "\n", f"{name}: disc.cfg names it (got {remembered!r})")


def green_pixels(picture, box):
    width, _, data = picture
    x0, y0, x1, y1 = box
    count = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            at = (y * width + x) * 3
            if ui_shot.near(data[at:at + 3], VALID_GREEN, GREEN_TOLERANCE):
                count += 1
    return count


def case_newcard(args, folder):
    # Before the first PLAY neither card file exists: the card manager shows both slots as valid
    # new empty cards (the green "Valid card | 15 / 15 blocks free" line) and writes nothing;
    # PLAY then makes the card files.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    shot = os.path.join(folder, "cards.png")
    run = pr.Run(fw, OPEN_CARD_MANAGER + f"shot:{shot};" + CLOSE_CARD_MANAGER)
    try:
        pr.expect(run.booted(), "PLAY starts the session", run.tail)
    finally:
        run.stop()
    picture = png_pixels(shot)
    for slot, box in enumerate(VALID_LINES):
        pr.expect(green_pixels(picture, box) > GREEN_ENOUGH,
                  f"card {slot + 1} is shown as a valid empty card", run.tail)
    for name in ("card1.mcd", "card2.mcd"):
        card = os.path.join(run.folder, name)
        pr.expect(os.path.exists(card) and os.path.getsize(card) == CARD_BYTES,
                  f"PLAY makes {name}")


def case_sigterm(args, folder):
    # The launcher waits for the player; SIGTERM closes it at once, as closing the window does.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    run = pr.Run(fw, "wait:100000", play=False)
    try:
        wid = ui_shot.window_id("Launcher", pr.WINDOW_TIMEOUT)
        pr.expect(wid is not None, "the launcher opens", run.tail)
        # The launcher is in its frame loop, waiting for the player.
        ui_shot.frames(wid)
        sent = time.monotonic()
        run.proc.send_signal(signal.SIGTERM)
        try:
            code = run.proc.wait(timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - sent
    finally:
        run.stop()
    pr.expect(code == 0, f"SIGTERM ends the launcher with 0 (got {code})", run.tail)
    pr.expect(took <= SIGTERM_BOUND, f"the launcher ends within {SIGTERM_BOUND} s of SIGTERM "
              f"(took {took:.2f} s)", run.tail)
    pr.expect("fenwarp: launcher closed; exiting." in run.text(), "it closes as the window does",
              run.tail)
    pr.expect(pr.startup_cases.exit_origin(run.folder) == "signal_sigterm", "the exit origin")


def ink_right(picture, box):
    """The rightmost column in `box` holding pixels of the grey (muted or disabled) text, or -1;
    the orange and white texts of the binding buttons do not count."""
    width, _, data = picture
    x0, y0, x1, y1 = box
    right = -1
    for y in range(y0, y1):
        for x in range(x0, x1):
            at = (y * width + x) * 3
            pixel = data[at:at + 3]
            if sum(pixel) >= INK_SUM and max(pixel) - min(pixel) <= INK_SPREAD:
                right = max(right, x)
    return right


def case_labels(args, folder):
    # On a 1280x800 screen the controller page's "Delete Gamepad" button and its stick rows'
    # labels are drawn whole.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    shot = os.path.join(folder, "controller.png")
    run = pr.Run(fw, f"view:controller;wait:30;shot:{shot};quit", play=False,
                 env={"ZOV_FORCE_USABLE_BOUNDS": SMALL_BOUNDS})
    try:
        run.proc.wait(timeout=EXIT_WAIT)
    finally:
        run.stop()
    pr.expect(os.path.exists(shot), "the controller page's picture", run.tail)
    picture = png_pixels(shot)
    text_end = ink_right(picture, DELETE_ROW)
    pr.expect(0 < text_end <= BOX_CLIP - BUTTON_PADDING,
              f"Delete Gamepad ends inside its button (text ends at {text_end})")
    up, right = (ink_right(picture, row) for row in STICK_ROWS)
    pr.expect(right > up + WHOLE_WORD,
              f"L-Stick Right is drawn whole, wider than L-Stick Up (ends {right} and {up})")


def state_files(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.join(base, n) for n in names
                  if n.startswith(STATE_PREFIX) and QUICK_SLOT in n]
    return found


def case_player(args, folder):
    # A player's path: rewind switched on in settings.toml, the launcher's Settings > Renderer
    # "Software", PLAY; the session is a software one, F5 saves a state on disk, Shift+F5 loads it
    # and F8 opens rewind.
    fw = pr.program_folder(args, os.path.join(folder, "fw"))
    with open(os.path.join(folder, "fw", "settings.toml"), "w") as f:
        f.write("[rewind]\nenabled = true\n")
    run = pr.Run(fw, SETTINGS_RENDERER_SOFTWARE)
    try:
        pr.expect(run.booted(), "PLAY starts the session", run.tail)
        pr.expect("fenwarp: renderer backend requested: software\n" in run.text(),
                  "a software session", run.tail)
        run.window()
        run.keys("F5")
        pr.expect(ui_shot.wait_for(lambda: state_files(run.folder), STATE_WAIT),
                  "F5 writes a save state", run.tail)
        run.keys("shift+F5")
        pr.expect(run.frames_pass(GOES_ON_FRAMES) and run.proc.poll() is None,
                  "Shift+F5 loads it and the game goes on", run.tail)
        run.keys("F8")
        status = run.ask_until("rewind_status", lambda s: s.get("open") is True)
        pr.expect(status.get("open") is True, f"F8 opens rewind: {status}", run.tail)
    finally:
        run.stop()
    pr.expect(pr.toml_value(run.file("settings.toml"), "video", "renderer") == '"software"',
              "settings.toml keeps the renderer")


CASES = {"font": case_font, "hotkey": case_hotkey, "iso": case_iso, "newcard": case_newcard,
         "sigterm": case_sigterm, "labels": case_labels, "player": case_player}


def main():
    return pr.run_case(__file__, CASES, "player-paths-",
                       lambda case: SMALL_SCREEN if case == "labels" else pr.SCREEN)


if __name__ == "__main__":
    sys.exit(main())
