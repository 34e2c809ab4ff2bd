"""Every setting the launcher shows reaches the session and settings.toml: for each row of the
table the program starts in a fresh folder (with an optional settings.toml of its own), the
launcher's script sets the value as a player would (clicks on the Settings page or the dashboard),
PLAY starts the session, and the test reads the value back from settings.toml on disk and from
what the session logs or reports over its debug server."""
import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import player_run as pr  # noqa: E402

# Launcher places (window 1100x880): the Settings tab, the rows of the Display and Audio panels
# and the dashboard's second memory card.
SETTINGS = "click:896,47;wait:20;"
RENDERER_SOFTWARE = "click:380,238;wait:10;click:300,288;wait:5;"
WINDOW_SIZE_NEXT = "click:436,196;wait:5;"
RENDER_THREAD = "click:494,280;wait:5;"
PRESENT_THREAD = "click:494,322;wait:5;"
SMOOTH_MOTION = "click:494,364;wait:5;"
FULLSCREEN_BORDERLESS = "click:436,406;wait:10;click:400,482;wait:5;"
VSYNC_OFF = "click:436,448;wait:10;click:388,498;wait:5;"
VOLUME_DOWN = "click:904,196;wait:5;"
CARD2_OFF = "click:899,561;wait:5;"
SKIP_LAUNCHER = "click:40,818;wait:20;click:551,501;wait:10;"
# The dashboard's Configure button, the Controller page's deadzone slider clicked near its end,
# and the default deadzone as settings.toml holds it.
DEADZONE_HIGH = "click:605,400;wait:20;click:340,238;wait:5;"
DEFAULT_DEADZONE = 3276
# The Hotkeys panel's Rewind key, then the new key pressed for it.
REWIND_KEY_F6 = "click:807,644;wait:5;key:F6;wait:10;"
# The Enhancements tab, held open for the pointer; the Rewind card's switch once the page is
# scrolled to its end, and PLAY.
ENHANCEMENTS = "click:773,47;wait:100000"
# Frames until the script has opened the Enhancements page (its settling wait and the click) and
# the page has settled its layout.
ENHANCEMENTS_FRAMES = 30 + 1 + pr.ui_shot.PAGE_FRAMES
WHEEL_STEPS = 30
# Bounds for a loaded machine: the launcher's window, a line of the session's log, and what the
# in-game menu writes to settings.toml.
LAUNCHER_WAIT = pr.WINDOW_TIMEOUT
LOG_WAIT = 60
MENU_SAVE_WAIT = 60
REWIND_SWITCH = (494, 428)
PLAY_BUTTON = (971, 819)
# The in-game menu (the session started without the launcher): F10, then its sections Display,
# Audio, System and Picture; inside a section Down walks the rows and Left changes a value.
MENU_VOLUME_DOWN = ("F10", "Down", "Return", "Left", "Escape", "Escape")
MENU_VSYNC_OFF = ("F10", "Down", "Down", "Down", "Return", "Down", "Down", "Down", "Left",
                  "Escape", "Escape")


def log_has(line):
    return lambda run: (line in run.text(), f"the session logs {line!r}")


def video(field, want):
    def check(run):
        got = run.ask("video_info").get(field)
        return got == want, f"video_info {field} is {want} (got {got})"
    return check


def log_soon(line):
    # Lines of the first frames reach the log when the output is next flushed.
    return lambda run: (run.wait_for(line, LOG_WAIT), f"the session logs {line!r}")


def wider_window(run):
    # 1600 x 1200 does not fit the 1080-line screen: the session fits it, still wider than the
    # default 1280.
    got = run.ask("video_info").get("window_w")
    return got is not None and got > 1280, f"the window is wider than 1280 (got {got})"


def menu_host(field, want):
    def check(run):
        got = run.ask("menu_host").get(field)
        return got == want, f"menu_host {field} is {want} (got {got})"
    return check


def setting(table, key, value):
    def check(run):
        got = pr.toml_value(run.file("settings.toml"), table, key)
        return got == value, f"settings.toml [{table}] {key} = {value} (got {got})"
    return check


def rewind_feature_on(run):
    state = run.file(os.path.join("mods", "state.toml")) or ""
    for block in state.split("[[feature]]")[1:]:
        block = block.split("[[", 1)[0]
        if 'package_id = "psx.feature.rewind"' in block and 'id = "rewind"' in block:
            return "enabled = true" in block, "mods/state.toml has Rewind on:\n" + state
    return False, "mods/state.toml names the Rewind feature:\n" + state


def enhancements_rewind(run):
    """The Enhancements page scrolled to its end, where the Rewind card's switch is, then PLAY
    once the page has saved the switch."""
    ui_shot = pr.ui_shot
    wid = ui_shot.window_id("Launcher", LAUNCHER_WAIT)
    pr.expect(wid is not None, "the launcher window opens", run.tail)
    ui_shot.focus(wid)
    ui_shot.frames(wid, ENHANCEMENTS_FRAMES)
    ui_shot.wheel_down(wid, 550, 500, WHEEL_STEPS)
    ui_shot.click(wid, *REWIND_SWITCH)
    pr.expect(ui_shot.wait_for(lambda: rewind_feature_on(run)[0], LOG_WAIT),
              "the Rewind card's switch is saved", run.tail)
    ui_shot.click(wid, *PLAY_BUTTON, rest=None)


def stored_deadzone(run):
    return pr.toml_value(run.file("settings.toml"), "controller", "p1_deadzone")


def deadzone_changed(run):
    stored = stored_deadzone(run)
    return stored not in (None, str(DEFAULT_DEADZONE)), \
        f"settings.toml [controller] p1_deadzone is not the default (got {stored})"


def session_deadzone(run):
    line = f", stick deadzone {stored_deadzone(run)}\n"
    return line in run.text(), f"the session logs the stored deadzone ({line.strip()!r})"


def volume_logged(percent):
    return log_has(f"fenwarp: volume {percent}%,")


def menu_volume_kept(run):
    """The volume the menu turned down is in settings.toml once the menu closes, and the next
    start plays at it."""
    end = time.time() + MENU_SAVE_WAIT
    stored = None
    while time.time() < end and stored in (None, "100"):
        stored = pr.toml_value(run.file("settings.toml"), "audio", "volume")
        time.sleep(0.1)
    run.stop()
    again = pr.Run(os.path.join(run.folder, "marrowline"), launcher=False)
    try:
        booted = again.booted()
        logged = f"fenwarp: volume {stored}%," in again.text()
    finally:
        again.stop()
    return stored not in (None, "100") and booted and logged, \
        f"the menu's volume {stored} is kept for the next start:\n" + again.tail()


def volume_below_full(run):
    got = pr.toml_value(run.file("settings.toml"), "audio", "volume")
    return got is not None and int(got) < 100, f"settings.toml [audio] volume below 100 ({got})"


def next_start_skips_launcher(run):
    """The session ends; the next start boots straight into the game (its launcher script would
    close a launcher after a few frames, starting nothing)."""
    run.stop()
    again = pr.Run(os.path.join(run.folder, "marrowline"), play=False)
    try:
        booted = again.wait_for(pr.EXECUTING)
        shown = "[dbg] script:" in again.text()
    finally:
        again.stop()
    return booted and not shown, "the next start skips the launcher:\n" + again.tail()


def rewind_opens_with(key):
    def check(run):
        run.window()
        run.keys(key)
        status = run.ask_until("rewind_status", lambda s: s.get("open") is True)
        return status.get("enabled") is True and status.get("open") is True, \
            f"{key} opens rewind: {status}"
    return check


rewind_opens = rewind_opens_with("F8")


def hotkey_file(line):
    def check(run):
        text = run.file("config.ini") or ""
        return line in text.splitlines(), f"config.ini holds {line!r}:\n{text}"
    return check


def cards(run):
    one, two = (os.path.exists(os.path.join(run.folder, n)) for n in ("card1.mcd", "card2.mcd"))
    return one and not two, f"card1.mcd made at PLAY, card2.mcd not (card1 {one}, card2 {two})"


# name, settings.toml before the run, launcher script (PLAY follows) or a function that drives
# the launcher itself, what is stored on disk after PLAY, the session's check.
ROWS = [
    ("renderer chosen", None, SETTINGS + RENDERER_SOFTWARE, setting("video", "renderer",
                                                                   '"software"'),
     log_has("fenwarp: renderer backend requested: software\n")),
    ("renderer kept", '[video]\nrenderer = "software"\n', "",
     setting("video", "renderer", '"software"'),
     log_has("fenwarp: renderer backend requested: software\n")),
    ("window size", None, SETTINGS + WINDOW_SIZE_NEXT, setting("video", "window_width", "1600"),
     wider_window),
    ("render thread", None, SETTINGS + RENDER_THREAD, setting("video", "render_thread", "true"),
     menu_host("render_thread", 1)),
    ("present thread", None, SETTINGS + RENDER_THREAD + PRESENT_THREAD,
     setting("video", "present_thread", "true"), log_soon("fenwarp: present thread")),
    ("smooth motion", None, SETTINGS + RENDER_THREAD + SMOOTH_MOTION,
     setting("video", "frame_generation", "true"),
     log_soon("fenwarp: Smooth motion (frame generation) on")),
    ("fullscreen", None, SETTINGS + FULLSCREEN_BORDERLESS, setting("video", "fullscreen", "1"),
     menu_host("fullscreen", 1)),
    ("vsync", None, SETTINGS + VSYNC_OFF, setting("video", "vsync", '"immediate"'),
     log_has("fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame)\n")),
    ("volume", None, SETTINGS + VOLUME_DOWN, setting("audio", "volume", "95"), volume_logged(95)),
    ("volume kept", "[audio]\nvolume = 40\n", "", setting("audio", "volume", "40"),
     volume_logged(40)),
    ("memory card", None, CARD2_OFF, setting("memcard", "enable2", "false"), cards),
    ("deadzone", None, DEADZONE_HIGH, deadzone_changed, session_deadzone),
    ("skip launcher", None, SKIP_LAUNCHER, setting("launcher", "skip_launcher", "true"),
     next_start_skips_launcher),
    ("rewind kept", "[rewind]\nenabled = true\ninterval = 4\n", "",
     setting("rewind", "interval", "4"), rewind_opens),
    ("rewind enhancement", None, enhancements_rewind, rewind_feature_on, rewind_opens),
    ("rewind key", "[rewind]\nenabled = true\n", SETTINGS + REWIND_KEY_F6,
     hotkey_file("Rewind = F6"), rewind_opens_with("F6")),
    ("menu volume", None, MENU_VOLUME_DOWN, volume_below_full, menu_volume_kept),
    ("menu vsync", None, MENU_VSYNC_OFF, setting("video", "vsync", '"immediate"'),
     log_soon("fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame)\n")),
]


def run_row(args, folder, row):
    name, before, drive, stored, check = row
    root = os.path.join(folder, name.replace(" ", "-"))
    fw = pr.program_folder(args, root)
    if before is not None:
        with open(os.path.join(root, "settings.toml"), "w") as f:
            f.write(before)
    scripted = isinstance(drive, str)
    menu = isinstance(drive, tuple)
    if menu:
        run = pr.Run(fw, launcher=False)
    else:
        run = pr.Run(fw, drive if scripted else ENHANCEMENTS, play=scripted)
    try:
        if callable(drive):
            drive(run)
        pr.expect(run.booted(), f"{name}: the session starts", run.tail)
        if menu:
            pr.expect(run.wait_for("fenwarp: in-game menu ready"), f"{name}: the menu", run.tail)
            run.window()
            run.keys(*drive)
        ok, what = check(run)
        pr.expect(ok, f"{name}: {what}", run.tail)
        ok, what = stored(run)
        pr.expect(ok, f"{name}: {what}", lambda: run.file("settings.toml") or "(none)")
    finally:
        run.stop()
    print(f"ok: {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--row", help="run only the row of this name")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return pr.rerun_under_xvfb(__file__, sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="player-settings-") as folder:
        for row in ROWS:
            if args.row in (None, row[0]):
                run_row(args, folder, row)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
