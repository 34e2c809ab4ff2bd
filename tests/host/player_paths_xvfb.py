"""A player's paths through the real program under Xvfb, in one process id: the in-game menu's
"Return to launcher" ends the session and opens the launcher again, where PLAY starts a new
session; in a software session the menu is there too.

  --case return_to_launcher   software session, F10 > System > Return to launcher (twice) > the
                              launcher (its script clicks PLAY) > a new session, three times; the
                              program's arguments stay those of the first return
  --case player_run           the scripted player run: launcher > Settings > Renderer Software >
                              PLAY > F10 > Return to launcher > PLAY > F5 > Shift+F5 > F7 (the
                              save-state menu's picture: its font and a slot file's date) >
                              F8 with rewind on
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import startup_cases  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "support"))
from png_read import read_png  # noqa: E402
import x_acks  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import dbg  # noqa: E402

TITLE = "fw-paths"
# Frames the game window presents before it is sent keys: it has read its focus and runs.
READY_FRAMES = 10
EXECUTING = startup_cases.EXECUTING
MENU_READY = "fenwarp: in-game menu ready (zevire-ve)"
# F10 opens the menu on its section list; the third section is System, whose second-last row is
# "Return to launcher" (Up from the first row wraps to the last).
TO_RETURN_TO_LAUNCHER = ("F10", "Down", "Down", "Return", "Up", "Up")
WAIT = 90
# Returns to the launcher in one run: each one starts from the arguments of the one before.
RETURNS = 3


def expect(cond, what, program=None):
    if not cond:
        print("FAILED: " + what)
        if program is not None:
            print("--- output\n" + program.text()[-6000:])
        sys.exit(1)


class Program:
    """The program with its output in a file, so that a relaunch (same process) keeps writing it."""

    def __init__(self, fw, cwd, args, env):
        full = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        full.pop("SDL_VIDEODRIVER", None)
        full.update({"SDL_AUDIODRIVER": "dummy"})
        full.update(env)
        self.out_path = os.path.join(cwd, "out.txt")
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen([fw, "--window-title", TITLE, *args], cwd=cwd,
                                     stdout=self.out, stderr=subprocess.STDOUT, env=full)

    def text(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def wait_for(self, line, count=1, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            if self.text().count(line) >= count:
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def stop(self):
        """SIGTERM; the exit code (None when it had to be killed)."""
        code = self.proc.poll()
        if code is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                code = self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=30)
                code = None
        self.out.close()
        return code


def key(*names):
    x_acks.keys(*names)


def focus_game():
    window = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], check=True,
                            capture_output=True, text=True, timeout=60).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    return window


def return_to_launcher(run, sessions):
    """F10 > System > Return to launcher, pressed twice: the program starts again into the
    launcher in the same process, for the `sessions`-th time."""
    returned = "fenwarp: in-game menu -> launcher\n"
    x_acks.presented(focus_game(), READY_FRAMES)
    key(*TO_RETURN_TO_LAUNCHER)
    key("Return")
    expect(run.text().count(returned) < sessions, "the first press only asks again", run)
    key("Return")
    expect(run.wait_for(returned, sessions), "the menu's return", run)
    expect(run.wait_for("fenwarp: relaunching\n", sessions) and
           run.wait_for("[launcher]", sessions), "the launcher opens again", run)


def case_return_to_launcher(fw, root, cwd):
    # Only the relaunched launcher plays its script: the first start skips the launcher.
    run = Program(fw, cwd, ["--no-launcher", "--renderer", "software"],
                  {"ZOV_SCRIPT": "wait:10;" + startup_cases.LAUNCHER_PLAY})
    try:
        expect(run.wait_for(EXECUTING) and run.wait_for(MENU_READY),
               "a software session with the in-game menu", run)
        expect("fenwarp: renderer backend requested: software\n" in run.text(), "software", run)
        first = run.proc.pid
        for sessions in range(1, RETURNS + 1):
            return_to_launcher(run, sessions)
            expect(run.wait_for(EXECUTING, sessions + 1),
                   f"PLAY in the launcher starts session {sessions + 1}", run)
            expect(run.proc.poll() is None and run.proc.pid == first, "one process throughout",
                   run)
            with open(f"/proc/{first}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")[1:-1]
            expect(argv == [b"--window-title", TITLE.encode(), b"--renderer", b"software",
                            b"--launcher"],
                   f"return {sessions}: the program started again into its launcher, with "
                   f"\"--launcher\" once: {argv}", run)
            expect(run.wait_for(MENU_READY, sessions + 1), f"session {sessions + 1} has its menu",
                   run)
        settings = os.path.join(root, "settings.toml")
        expect(os.path.isfile(settings) and os.path.isfile(os.path.join(root, "disc.cfg")),
               "PLAY wrote the launcher's settings and disc beside the program", run)
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the second session with 0 (got {code})")


# The launcher's Settings view, its Renderer list and the list's "Software" row in the default
# 1100 x 880 window, for the launcher's script driver; then PLAY.
LAUNCHER_SOFTWARE_PLAY = ("wait:30;view:settings;wait:20;click:380,238;wait:20;click:299,288;"
                          "wait:20;" + startup_cases.LAUNCHER_PLAY)
# The glyphs of the public-domain font8x8 basic set that the save-state menu's checks below read:
# rows from the top, bit 0 the leftmost pixel.
FONT8X8 = {
    " ": (0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00),
    "-": (0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00),
    ":": (0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x00),
    "0": (0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00),
    "1": (0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00),
    "2": (0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00),
    "3": (0x1E, 0x33, 0x30, 0x1C, 0x30, 0x33, 0x1E, 0x00),
    "4": (0x38, 0x3C, 0x36, 0x33, 0x7F, 0x30, 0x78, 0x00),
    "5": (0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00),
    "6": (0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00),
    "7": (0x3F, 0x33, 0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x00),
    "8": (0x1E, 0x33, 0x33, 0x1E, 0x33, 0x33, 0x1E, 0x00),
    "9": (0x1E, 0x33, 0x33, 0x3E, 0x30, 0x18, 0x0E, 0x00),
    "S": (0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00),
}
HIGHLIGHT = (0xFF, 0xD2, 0x4D)
SELECTED_DATE = (0xFF, 0xFF, 0xFF)
# Slot 01's file time, shown in the menu as local time (the run's TZ is UTC).
SLOT_TIME = 1700000000
SLOT_DATE = time.strftime("%Y-%m-%d %H:%M", time.gmtime(SLOT_TIME))


def text_mismatches(rows, x0, y0, text, colour, scale=1):
    """The pixels of a text drawn at (x0, y0) whose ink differs from the font's."""
    bad = []
    for i, ch in enumerate(text):
        glyph = FONT8X8[ch]
        for y in range(8 * scale):
            for x in range(8 * scale):
                ink = (glyph[y // scale] >> (x // scale)) & 1
                px, py = x0 + i * 8 * scale + x, y0 + y
                if (rows[py][px] == colour) != bool(ink):
                    bad.append((px, py))
    return bad


REWIND_STATE = ('format_version = 2\n\n[[package]]\nid = "psx.feature.rewind"\nenabled = true\n\n'
                '[[feature]]\npackage_id = "psx.feature.rewind"\nid = "rewind"\nenabled = true\n')


class Steps:
    """The run's checks by name, each printed as it passes."""

    def __init__(self, run):
        self.run = run

    def check(self, name, cond, what):
        expect(cond, f"{name}: {what}", self.run)
        print(f"ok {name}")


def debug(port, cmd):
    return json.loads(dbg.request(json.dumps(dict(cmd, id=1)), port, timeout=30))


def wait_debug(port, cmd, want, timeout=WAIT):
    end = time.time() + timeout
    while True:
        reply = debug(port, cmd)
        if all(reply.get(k) == v for k, v in want.items()) or time.time() > end:
            return reply
        time.sleep(0.1)


def case_player_run(fw, root, cwd):
    os.makedirs(os.path.join(root, "mods"))
    shutil.copytree(os.path.join(ARGS.build, "mods", "bundled"),
                    os.path.join(root, "mods", "bundled"))
    with open(os.path.join(root, "mods", "state.toml"), "w") as f:
        f.write(REWIND_STATE)
    port = free_port()
    run = Program(fw, cwd, ["--debug-port", str(port)],
                  {"ZOV_SCRIPT": LAUNCHER_SOFTWARE_PLAY, "PSX_DEBUG_SERVER": "1", "TZ": "UTC"})
    steps = Steps(run)
    try:
        steps.check("launcher_play", run.wait_for("[launcher]") and run.wait_for(EXECUTING),
                    "the launcher opens and PLAY starts the session")
        steps.check("renderer_reaches_session",
                    "fenwarp: renderer backend requested: software\n" in run.text(),
                    "Settings > Renderer Software gives a software session")
        with open(os.path.join(root, "settings.toml"), "rb") as f:
            video = tomllib.load(f).get("video", {})
        steps.check("renderer_in_settings", video.get("renderer") == "software",
                    f"settings.toml keeps the launcher's renderer: {video}")
        first = run.proc.pid
        return_to_launcher(run, 1)
        steps.check("launcher_again_play", run.wait_for(EXECUTING, 2),
                    "the launcher opens again and PLAY starts a new session")
        steps.check("one_process", run.proc.poll() is None and run.proc.pid == first,
                    "the program started again in the same process")
        x_acks.presented(focus_game(), READY_FRAMES)
        key("F5")
        saved = wait_debug(port, {"cmd": "savestate_status"}, {"last_op": "save", "last_ok": 1})
        quick = glob.glob(os.path.join(root, "openbios", "state_*_quick.pst"))
        steps.check("quick_save", saved.get("last_op") == "save" and saved.get("last_ok") == 1
                    and len(quick) == 1 and os.path.getsize(quick[0]) > 0,
                    f"F5 saves the quick slot beside the program: {saved} {quick}")
        key("shift+F5")
        loaded = wait_debug(port, {"cmd": "savestate_status"}, {"last_op": "load", "last_ok": 1})
        steps.check("quick_load", loaded.get("last_op") == "load" and loaded.get("last_ok") == 1,
                    f"Shift+F5 loads the quick slot: {loaded}")
        # A state file in slot 01 without a thumbnail: the menu shows the empty picture and the
        # file's date, drawn like the title in the font8x8 glyphs.
        slot_file = quick[0].replace("_quick.pst", "_slot00.pst")
        with open(slot_file, "wb") as f:
            f.write(b"state")
        os.utime(slot_file, (SLOT_TIME, SLOT_TIME))
        key("F7")
        menu = wait_debug(port, {"cmd": "overlay_status"}, {"save_menu_open": True})
        steps.check("menu_opens", menu.get("save_menu_open") is True and
                    menu.get("save_slot") == 0, f"F7 opens the save-state menu on slot 01: {menu}")
        # The debug server writes a bare file name into the program's working folder.
        picture = os.path.join(cwd, "menu.png")
        shot = debug(port, {"cmd": "overlay_image", "panel": "save_states", "path": "menu.png"})
        steps.check("menu_picture", shot.get("ok") is True and os.path.isfile(picture),
                    f"the menu's picture is written: {shot}")
        width, height, rows = read_png(picture)
        steps.check("menu_size", (width, height) == (640, 480), f"{width}x{height}")
        title = text_mismatches(rows, 24, 14, "S", HIGHLIGHT, scale=2)
        steps.check("menu_font", not title, f"the title's S is font8x8's at scale 2: {title[:8]}")
        date = text_mismatches(rows, 306, 100, SLOT_DATE, SELECTED_DATE)
        steps.check("menu_slot_date", not date,
                    f"slot 01 shows its file's date {SLOT_DATE}: {date[:8]}")
        key("Escape")
        closed = wait_debug(port, {"cmd": "overlay_status"}, {"save_menu_open": False})
        steps.check("menu_closes", closed.get("save_menu_open") is False, f"Escape: {closed}")
        key("F8")
        rewind = wait_debug(port, {"cmd": "rewind_status"}, {"open": True})
        steps.check("rewind_reaches_session", rewind.get("enabled") is True and
                    rewind.get("open") is True, f"F8 opens rewind: {rewind}")
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the run with 0 (got {code})")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CASES = {"return_to_launcher": case_return_to_launcher, "player_run": case_player_run}
ARGS = None


def case_main(cases, under_xvfb, prefix):
    """The command line of a case driver (--program, --build, --case NAME): the case runs with
    the program laid out in a fresh folder, under an X server of its own when it is one of
    `under_xvfb`. The exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--case", required=True, choices=sorted(cases))
    args = parser.parse_args()
    global ARGS
    ARGS = args
    if args.case in under_xvfb and "DISPLAY" not in os.environ:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", sys.executable, "-B",
               os.path.abspath(sys.argv[0])] + sys.argv[1:]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        print(proc.stdout + proc.stderr)
        return proc.returncode
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                  root)
        cases[args.case](fw, root, cwd)
    print("PASS", args.case)
    return 0


def main():
    return case_main(CASES, set(CASES), "player-paths-")


if __name__ == "__main__":
    sys.exit(main())
