"""The game's in-game menu in the program under Xvfb with the OpenGL renderer: the provider is
registered and attached, F10 opens it over the paused game in the game theme's background,
Escape closes it, "Quit game" asked twice ends the program through the menu, and PSX_OVERLAY=0
leaves the game without it."""
import argparse
import contextlib
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import dbg  # noqa: E402
import startup_cases  # noqa: E402
import x_acks  # noqa: E402

READY = "fenwarp: in-game menu ready (zevire-ve)"
TITLE = "fw-menu"
BG = (15, 14, 13)  # the game theme's background at alpha 0.98 over the dimmed picture
TOLERANCE = 3
# Frames the game window presents before a look or a key: it has read its focus and drawn what
# the last key changed.
READY_FRAMES = 10
SHOWN_FRAMES = 2
COMPACT_MARGIN = 48
COMPACT_MAX = (780, 680)
PADDING_X = 12
DOWN_Y = 360
# A bound for a loaded machine: the menu's state following a key.
STATE_WAIT = 30.0


def expect(cond, what):
    if not cond:
        print("FAILED: " + what)
        sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    def __init__(self, fw, cwd, port, extra_env, title=TITLE):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        env.pop("SDL_VIDEODRIVER", None)
        env.update({"SDL_AUDIODRIVER": "dummy", "PSX_DEBUG_SERVER": "1"})
        env.update(extra_env)
        self.port = port
        self.out_path = os.path.join(cwd, "out.txt")
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen([fw, "--no-launcher", "--window-title", title,
                                      "--debug-port", str(port)], cwd=cwd, stdout=self.out,
                                     stderr=subprocess.STDOUT, env=env)

    def text(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def wait_for(self, line, timeout=90):
        end = time.time() + timeout
        while time.time() < end:
            if line in self.text():
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def menu(self):
        reply = dbg.request('{"cmd":"menu_host","id":1}', self.port, timeout=30)
        return json.loads(reply)

    def wait_menu(self, want):
        end = time.time() + STATE_WAIT
        while True:
            menu = self.menu()
            if all(menu.get(k) == v for k, v in want.items()) or time.time() > end:
                return menu
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)
        self.out.close()


def key(*names):
    x_acks.keys(*names)


def find_window(title=TITLE):
    window = subprocess.run(["xdotool", "search", "--sync", "--name", title], check=True,
                            capture_output=True, text=True, timeout=60).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], check=True,
                              capture_output=True, text=True, timeout=10).stdout
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    return window, w, h


def pixel(window, folder, name, x, y):
    shot = os.path.join(folder, name)
    subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
    rgb = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True, timeout=30).stdout
    return tuple(rgb[:3])


def near(colour, want):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(colour, want))


def menu_pixel(width, height):
    """A pixel inside the compact menu window's left padding, half way down."""
    w = min(width - COMPACT_MARGIN, COMPACT_MAX[0])
    h = min(height - COMPACT_MARGIN, COMPACT_MAX[1])
    return (width - w) // 2 + PADDING_X, (height - h) // 2 + DOWN_Y


def case_menu(fw, cwd, folder):
    run = Program(fw, cwd, free_port(), {})
    try:
        expect(run.wait_for("LISTENING") and run.wait_for(READY), "the menu is ready:\n" +
               run.text()[-3000:])
        menu = run.menu()
        expect(menu["provider"] == "zevire-ve" and menu["attached"] == 1 and
               menu["default_selection"] == 0 and menu["open"] == 0, f"attached: {menu}")
        window, width, height = find_window()
        x, y = menu_pixel(width, height)
        x_acks.presented(window, READY_FRAMES)
        before = pixel(window, folder, "before.png", x, y)
        expect(not near(before, BG), f"no menu before F10 at {x},{y}: {before}")
        key("F10")
        menu = run.wait_menu({"open": 1, "paused": 1, "pause_depth": 1, "ui_capture": 1})
        expect(menu["open"] == 1 and menu["paused"] == 1 and menu["pause_depth"] == 1 and
               menu["ui_capture"] == 1, f"F10 opens the menu over the paused game: {menu}")
        x_acks.presented(window, SHOWN_FRAMES)
        shown = pixel(window, folder, "menu.png", x, y)
        expect(near(shown, BG), f"the menu window's background at {x},{y}: {shown}")
        key("Escape")
        menu = run.wait_menu({"open": 0, "paused": 0, "pause_depth": 0})
        expect(menu["open"] == 0 and menu["paused"] == 0 and menu["pause_depth"] == 0,
               f"Escape closes the menu and resumes: {menu}")
        key("F10", "Down", "Down", "Return", "Up", "Return")
        expect(run.proc.poll() is None, "the first press only asks again")
        key("Return")
        try:
            code = run.proc.wait(timeout=STATE_WAIT + 1)
        except subprocess.TimeoutExpired:
            code = None
        expect(code == 0, f"the second press quits with 0 (got {code}):\n" + run.text()[-3000:])
        expect(startup_cases.exit_origin(cwd) == "menu_quit", "the exit origin is the menu")
    finally:
        run.stop()


def case_no_overlay(fw, cwd):
    run = Program(fw, cwd, free_port(), {"PSX_OVERLAY": "0"})
    try:
        expect(run.wait_for("LISTENING"), "the program starts:\n" + run.text()[-3000:])
        window, _, _ = find_window()
        x_acks.presented(window, READY_FRAMES)
        expect(READY not in run.text(), "no menu with PSX_OVERLAY=0")
        expect(run.menu()["attached"] == 0, "nothing attached")
        key("F10")
        x_acks.presented(window, READY_FRAMES)
        expect(run.menu()["open"] == 0, "F10 opens nothing")
    finally:
        run.stop()


def rerun_under_xvfb(script, argv):
    """Runs the script again on a new Xvfb display with the same arguments; its exit code."""
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable, "-B", script] + argv
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=400)
    print(proc.stdout + proc.stderr)
    return proc.returncode


@contextlib.contextmanager
def laid_out(args, prefix):
    """A temporary folder holding the program laid out in root/ and an empty cwd/: yields
    (folder, root, cwd, program)."""
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                  root)
        yield folder, root, cwd, fw


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return rerun_under_xvfb(__file__, sys.argv[1:])
    with laid_out(args, "ingame-menu-") as (folder, _, cwd, fw):
        case_menu(fw, cwd, folder)
        case_no_overlay(fw, cwd)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
