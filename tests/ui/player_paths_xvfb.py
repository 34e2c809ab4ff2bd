"""A player's paths through the real program under Xvfb, one case a run: the notice font draws
the program's own em dash and the rewind notice names its switch, a hotkey's key is not also a
pad button, the disc chooser takes .iso and .img images, a card that does not exist yet is a new
empty card in the card manager, the launcher ends soon after SIGTERM (also with a file dialog
open), the controller page's labels fit at 1280x800, a player's path from the launcher's Software
renderer to quick save, quick load and rewind, the README's list of the files a run writes, the
Rewind card's switch and units, a session without audio, the Host shortcuts' [KeyMap] keys, and
the software-drawn F10 menu's whole labels and wrapped help."""
import fnmatch
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import demo_save  # noqa: E402
import player_run as pr  # noqa: E402

ui_shot = pr.ui_shot
EXIT_WAIT = 30
SIGTERM_GOAL = 0.5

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
# The notice names the switch that turns rewind on: the Enhancements page's Rewind card, in its
# Extras section.
REWIND_PLACE = "Enhancements \u203a Extras \u203a Rewind"
REWIND_OFF = ("Rewind is off \u2014 switch on", REWIND_PLACE)
EM_DASH_ROWS = (0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x00)
SEPARATOR_ROWS = (0x00, 0x04, 0x08, 0x10, 0x08, 0x04, 0x00, 0x00)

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


def cell_rows(picture, column, line=0):
    """The glyph in one cell of one of the notice's lines, as eight row bytes."""
    width, _, data = picture
    rows = []
    for gy in range(8):
        row = 0
        for gx in range(8):
            x = OSD_PAD + OSD_CELL * column + 2 * gx
            y = OSD_PAD + OSD_CELL * line + 2 * gy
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
        size = (2 * OSD_PAD + OSD_CELL * max(map(len, REWIND_OFF)),
                2 * OSD_PAD + OSD_CELL * len(REWIND_OFF))
        pr.expect(picture[:2] == size, f"one cell for each character of {REWIND_OFF!r} "
                  f"(size {picture[:2]}, not {size})")
        column = REWIND_OFF[0].index("\u2014")
        got = cell_rows(picture, column)
        pr.expect(got == EM_DASH_ROWS, f"the em dash is drawn as one (rows {got})")
        pr.expect(cell_rows(picture, 0) != cell_rows(picture, column - 1),
                  "the picture holds the notice's letters")
        arrow = cell_rows(picture, REWIND_OFF[1].index("\u203a"), 1)
        pr.expect(arrow == SEPARATOR_ROWS, f"the path's separator is drawn as one (rows {arrow})")
    finally:
        run.stop()
    f8 = dict(pr.startup_cases.readme_table()).get("F8", "")
    pr.expect(REWIND_PLACE in f8, f"the README's F8 row names {REWIND_PLACE!r}: {f8!r}")


# The Enhancements tab, the wheel turned over its cards down to the Extras section, and the
# Rewind card's switch there.
ENHANCEMENTS_TAB = "click:773,47;wait:30;"
TO_EXTRAS = "wheel:550,500,-3;wait:2;" * 12 + "wait:30;"
REWIND_SWITCH = "click:495,429;wait:30;"
REWIND = ("psx.feature.rewind", "rewind")


# The Rewind card's options, each followed by the value its box shows: the defaults, with units.
REWIND_OPTIONS = (("Rewind buffer", "50 snapshots"), ("Rewind interval", "every 15 frames"))


def shown_after(lines, label):
    """The first text after `label` that is a visible one (no "##" id, not empty), or None."""
    if label not in lines:
        return None
    return next((t for t in lines[lines.index(label) + 1:] if t and not t.startswith("##")),
                None)


def case_rewind_switch(args, folder):
    # The place the rewind notice names switches rewind on: Enhancements > Extras > Rewind, whose
    # options then show their values with units; PLAY, and F8 opens rewind in the session.
    fw = pr.program_folder(args, os.path.join(folder, "fw"))
    texts = os.path.join(folder, "card.texts")
    run = pr.Run(fw, ENHANCEMENTS_TAB + TO_EXTRAS + REWIND_SWITCH + f"texts:{texts};")
    try:
        pr.expect(run.booted(), "PLAY starts the session", run.tail)
        with open(texts, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for label, value in REWIND_OPTIONS:
            shown = shown_after(lines, label)
            pr.expect(shown == value, f"{label} shows {value!r} (got {shown!r})")
        state = run.file(os.path.join("mods", "state.toml")) or ""
        pr.expect(re.search(r'package_id = "psx.feature.rewind"\nid = "rewind"\nenabled = true',
                            state), f"the card switches rewind on in mods/state.toml: {state}")
        run.window()
        run.keys("F8")
        status = run.ask_until("rewind_status", lambda s: s.get("open") is True)
        pr.expect(status.get("open") is True, f"F8 opens rewind: {status}", run.tail)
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
        return demo_save.saved_value(f.read()) is not None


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


def expect_sigterm_close(run, ready):
    """SIGTERM once `ready` answers true ends the launcher with 0 and as closing its window does;
    a launcher that waited for anything (a dialog left open) would run into EXIT_WAIT."""
    try:
        pr.expect(ui_shot.wait_for(ready, EXIT_WAIT), "the launcher is ready for SIGTERM",
                  run.tail)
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
    # How fast it ends is a figure to read, not a pass condition: on a loaded machine the
    # scheduler alone can take longer than the goal.
    print(f"the launcher ended {took:.2f} s after SIGTERM (goal {SIGTERM_GOAL} s)")
    pr.expect("fenwarp: launcher closed; exiting." in run.text(), "it closes as the window does",
              run.tail)
    pr.expect(pr.startup_cases.exit_origin(run.folder) == "signal_sigterm", "the exit origin")


def case_sigterm(args, folder):
    # The launcher waits for the player; SIGTERM closes it at once, as closing the window does.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    run = pr.Run(fw, "wait:100000", play=False)
    expect_sigterm_close(run, lambda: ui_shot.window_id("Launcher") is not None)


def running(pid):
    """True while `pid` is a process that has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def case_sigterm_dialog(args, folder):
    # The same while Browse For Disc's dialog is open (a zenity that says where it runs and then
    # waits for the player): the launcher still ends at once, and so does the dialog.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    bindir = os.path.join(folder, "fakebin")
    os.makedirs(bindir)
    pid_file = os.path.join(folder, "dialog.pid")
    with open(os.path.join(bindir, "zenity"), "w") as f:
        f.write(f'#!/bin/sh\necho $$ > "{pid_file}.tmp"\nmv "{pid_file}.tmp" "{pid_file}"\n'
                "exec sleep 600\n")
    os.chmod(os.path.join(bindir, "zenity"), 0o755)
    run = pr.Run(fw, BROWSE_FOR_DISC + "wait:100000", play=False,
                 env={"PATH": bindir + os.pathsep + os.environ.get("PATH", "")})
    expect_sigterm_close(run, lambda: os.path.exists(pid_file))
    with open(pid_file) as f:
        pid = int(f.read())
    # The launcher ends the dialog before it exits itself, so it is gone (or an unreaped zombie)
    # by now; the bound only keeps a fault from hanging the test.
    gone = ui_shot.wait_for(lambda: not running(pid), EXIT_WAIT)
    if not gone:
        os.kill(pid, signal.SIGKILL)
    pr.expect(gone, "the dialog ends with the launcher")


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


README = os.path.join(HERE, "..", "..", "README.md")
# The README's placeholders in file names: a game's id and a slot's number.
README_PLACEHOLDERS = (("GAMEID", "*"), ("NN", "[0-9][0-9]"))


def readme_file_patterns():
    """The file names (or paths) the README's "Files it writes" section names, as patterns."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Files it writes, and where\n", 1)[1].split("\n## ", 1)[0]
    patterns = []
    for name in re.findall(r"[\w./*-]*\.[A-Za-z]\w*", section):
        for word, pattern in README_PLACEHOLDERS:
            name = name.replace(word, pattern)
        patterns.append(name)
    return patterns


def folder_files(folder):
    """Every file under `folder`: its path relative to it, with its size, time and contents."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (os.stat(path).st_mtime_ns, f.read())
    return found


def case_files(args, folder):
    # A launcher's PLAY and a session ended by SIGTERM: every file the run writes in the
    # program's folder (which is also its working folder here) is one the README names.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    before = folder_files(os.path.dirname(fw))
    run = pr.Run(fw)
    try:
        pr.expect(run.booted(), "PLAY starts the session", run.tail)
    finally:
        stop_with_sigterm(run)
    after = folder_files(run.folder)
    written = sorted(path for path, seen in after.items()
                     if before.get(path) != seen and not path.startswith("run"))
    game = after.get("game.toml", (0, b""))[1].decode()
    pr.expect("game.toml" in written and re.search(r"^multitap_analog\s*=", game, re.M),
              f"PLAY writes the pad mode back into game.toml: {game}", run.tail)
    patterns = readme_file_patterns()
    unnamed = [path for path in written if not any(
        fnmatch.fnmatch(path, p) or fnmatch.fnmatch(os.path.basename(path), p) for p in patterns)]
    pr.expect(not unnamed, f"the README names every file the run writes; not named: {unnamed} "
              f"(named: {patterns})")


# The Controller page's end, its Host shortcuts table (the rows in the host's slot order) with
# the keys the program reads, and the Keyboard button of the Rewind row.
TO_HOST_SHORTCUTS = "view:controller;wait:30;" + "wheel:550,500,-3;wait:2;" * 15 + "wait:20;"
HOST_SHORTCUT_KEYS = ("F8", "F7", "Tab", "F9")
REWIND_KEY_BUTTON = "click:803,581;wait:5;"
NEW_REWIND_KEY = "F11"


def shortcut_keys(path):
    """The Keyboard column of the Host shortcuts table in a dump, top row first."""
    _, items = ui_shot.read_dump(path)["cfg_assist_binds"]
    column = sorted((i for i in items if i.x0 == max(i.x0 for i in items)), key=lambda i: i.y0)
    return tuple(i.label for i in column)


def case_host_shortcuts(args, folder):
    # Controller > Host shortcuts shows the keys the program reads from config.ini's [KeyMap];
    # the Rewind row takes a new key, config.ini keeps it, and the session after PLAY opens
    # rewind with it.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    with open(os.path.join(folder, "fw", "settings.toml"), "w") as f:
        f.write("[rewind]\nenabled = true\n")
    before, after = (os.path.join(folder, n) for n in ("before.txt", "after.txt"))
    run = pr.Run(fw, TO_HOST_SHORTCUTS + f"dump:{before};" + REWIND_KEY_BUTTON +
                 f"key:{NEW_REWIND_KEY};wait:10;dump:{after};")
    try:
        pr.expect(run.booted(), "PLAY starts the session", run.tail)
        shown = shortcut_keys(before)
        pr.expect(shown == HOST_SHORTCUT_KEYS, f"the keys the program reads: {shown}")
        shown = shortcut_keys(after)
        pr.expect(shown == (NEW_REWIND_KEY,) + HOST_SHORTCUT_KEYS[1:], f"the new key: {shown}")
        keymap = run.file("config.ini") or ""
        pr.expect(re.search(rf"^Rewind = {NEW_REWIND_KEY}$", keymap, re.M),
                  f"config.ini's [KeyMap] keeps it: {keymap!r}")
        run.window()
        run.keys(NEW_REWIND_KEY)
        status = run.ask_until("rewind_status", lambda s: s.get("open") is True)
        pr.expect(status.get("open") is True, f"{NEW_REWIND_KEY} opens rewind: {status}",
                  run.tail)
    finally:
        run.stop()


# The F10 menu of a software session: its 640 x 480 picture (scale S = 2) fills the 1280 x 960
# window, two window pixels to one. Picture > Present thread is the cursor row after these keys.
MENU_KEYS = ("Down", "Down", "Down", "Return", "Down", "Down")
MENU_ZOOM = 2
MENU_S = 2
MENU_WAIT = 30
# The panel is as wide as the section's longest row, "Internal resolution - Dynamic resolution"
# with its value "OFF": 265·S and 16·S of margins, from x 39 of the picture (76 at 244·S).
MENU_PANEL_LEFT = 39
# The panel's bottom (6·S + 456) less the footer: 28·S and two more lines of help at 9·S each.
MENU_FOOTER = 6 * MENU_S + 456 - 28 * MENU_S - 2 * 9 * MENU_S
MENU_LINES = 3
MENU_TEXT = range(60, 580)


def menu_geometry(shot):
    """(the panel's left edge, the number of footer lines with text) of a capture, in picture
    pixels; the panel's outline colour is read at the middle of its top edge."""
    outline = shot.pixel(shot.width // 2, 6 * MENU_S * MENU_ZOOM + 1)
    y = shot.height // 2
    left = next((x // MENU_ZOOM for x in range(shot.width // 2)
                 if ui_shot.near(shot.pixel(x, y), outline, 8)), None)
    panel = shot.pixel(shot.width // 2, (MENU_FOOTER - 2) * MENU_ZOOM)
    lines = 0
    for k in range(MENU_LINES + 1):
        top = MENU_FOOTER + 3 * MENU_S + 9 * MENU_S * k
        if any(not ui_shot.near(shot.pixel(x * MENU_ZOOM, (top + dy) * MENU_ZOOM), panel, 8)
               for dy in range(7 * MENU_S) for x in MENU_TEXT):
            lines += 1
    return left, lines


def case_menu_software(args, folder):
    # A software session's F10 menu on Picture > Present thread: the panel widens so that the
    # section's longest label is drawn whole, and the cursor row's help wraps into three lines.
    fw = pr.program_folder(args, os.path.join(folder, "fw"))
    run = pr.Run(fw, launcher=False, extra=["--renderer", "software"])
    try:
        pr.expect(run.booted(), "the session starts", run.tail)
        wid = run.window()
        run.keys("F10")
        menu = run.ask_until("menu_host", lambda r: r.get("open") == 1)
        pr.expect(menu.get("open") == 1, f"F10 opens the menu: {menu}", run.tail)
        run.keys(*MENU_KEYS)
        want = (MENU_PANEL_LEFT, MENU_LINES)
        got = ui_shot.wait_for(lambda: menu_geometry(ui_shot.capture(wid)) == want and want,
                               MENU_WAIT)
        pr.expect(got, "the panel's left edge and the help's lines are "
                  f"{menu_geometry(ui_shot.capture(wid))}, not {want}", run.tail)
    finally:
        run.stop()


SILENT = "fenwarp: no audio device could be opened ("
SILENT_END = "); the session runs without sound\n"


def case_silent(args, folder):
    # Without an audio device the session says once that it is silent and plays on; with one it
    # says nothing of the kind.
    for driver, silent in (("no-such-driver", True), ("dummy", False)):
        fw = pr.program_folder(args, os.path.join(folder, driver), mods=False)
        run = pr.Run(fw, launcher=False, env={"SDL_AUDIODRIVER": driver})
        try:
            pr.expect(run.booted(), f"{driver}: the session starts", run.tail)
            text = run.text()
            line = next((ln for ln in text.splitlines(True) if ln.startswith(SILENT)), None)
            pr.expect((line is not None and line.endswith(SILENT_END)) == silent
                      and text.count(SILENT) == (1 if silent else 0),
                      f"{driver}: the silent session's line is there: {silent}", run.tail)
        finally:
            run.stop()


CASES = {"menu_software": case_menu_software, "sigterm_dialog": case_sigterm_dialog, "files": case_files, "silent": case_silent, "host_shortcuts": case_host_shortcuts, "rewind_switch": case_rewind_switch, "font": case_font, "hotkey": case_hotkey, "iso": case_iso, "newcard": case_newcard,
         "sigterm": case_sigterm, "labels": case_labels, "player": case_player}


def main():
    return pr.run_case(__file__, CASES, "player-paths-",
                       lambda case: SMALL_SCREEN if case == "labels" else pr.SCREEN)


if __name__ == "__main__":
    sys.exit(main())
