"""The program as a player starts it, under Xvfb: a fresh program folder with the bundled default
and the bundled mods, the launcher driven by its script (ZOV_SCRIPT), PLAY into a session with
the debug server on a free port, the session's window found by its title, keys sent to it with
xdotool, and the files the run writes read back from the folder."""
import argparse
import itertools
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import dbg  # noqa: E402
import startup_cases  # noqa: E402
import ui_shot  # noqa: E402  (the screen helpers, also for the cases)

SCREEN = "-screen 0 1920x1080x24"
BOUNDS = "1920x1080"
TITLE = "fw-player"
EXECUTING = "fenwarp runtime: executing from PC="
# The launcher window's PLAY button, and enough frames for the launcher to settle first.
PLAY = "click:971,819;wait:60"
SETTLE = "wait:30;"
# Bounds for a loaded machine (the whole suite beside other work): the session's start, a
# window's appearing, and a session acting on a key just sent. Only a fault takes that long.
BOOT_TIMEOUT = 240
WINDOW_TIMEOUT = 180
KEY_TAKEN_WAIT = 60
# Game frames a session runs with its window focused before it is sent keys.
READY_FRAMES = 5
# Each run's output file in the program's folder has its own number.
RUN_NUMBERS = itertools.count(1)


def expect(cond, what, extra=""):
    """`extra` (a text, or a function giving one) is shown only on failure."""
    if not cond:
        print("FAILED: " + what)
        if extra:
            print(extra() if callable(extra) else extra)
        sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program_folder(args, root, mods=True):
    """The program's folder under `root` with the bundled default (and the bundled mods)."""
    fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build), root)
    if mods:
        shutil.copytree(os.path.join(args.build, "mods", "bundled"),
                        os.path.join(root, "mods", "bundled"))
    return fw


def env_for(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.pop("SDL_VIDEODRIVER", None)
    env.update({"SDL_AUDIODRIVER": "dummy", "ZOV_FORCE_USABLE_BOUNDS": BOUNDS,
                "PSX_DEBUG_SERVER": "1"})
    env.update(extra or {})
    return env


# A zenity that answers each call with the first line of $ZENITY_ANSWERS, which it then drops.
ZENITY = """#!/bin/sh
head -n 1 "$ZENITY_ANSWERS"
sed -i 1d "$ZENITY_ANSWERS"
"""


def zenity_answers(folder, answers):
    """The environment of a run whose file dialogs answer `answers` in turn: a zenity first on
    PATH, written into `folder` with its answers."""
    zenity = os.path.join(folder, "bin", "zenity")
    os.makedirs(os.path.dirname(zenity), exist_ok=True)
    with open(zenity, "w") as f:
        f.write(ZENITY)
    os.chmod(zenity, stat.S_IRWXU)
    path = os.path.join(folder, "answers")
    with open(path, "w") as f:
        f.write("".join(answer + "\n" for answer in answers))
    return {"PATH": os.path.dirname(zenity) + os.pathsep + os.environ["PATH"],
            "ZENITY_ANSWERS": path}


class Run:
    """One run of the program in its folder (also its working folder unless `cwd` names
    another): the launcher (with `script`, PLAY appended unless `play` is false) or, with
    `launcher` false, the session directly."""

    def __init__(self, fw, script="", play=True, launcher=True, env=None, extra=(), cwd=None):
        self.folder = os.path.dirname(fw)
        self.port = free_port()
        self.out_path = os.path.join(self.folder, f"run{next(RUN_NUMBERS)}.out")
        self.out = open(self.out_path, "w")
        full = dict(env or {})
        if launcher:
            full["ZOV_SCRIPT"] = SETTLE + script + (PLAY if play else "")
        cmd = [fw, "--window-title", TITLE, "--debug-port", str(self.port), *extra]
        if not launcher:
            cmd.append("--no-launcher")
        self.proc = subprocess.Popen(cmd, cwd=cwd or self.folder, stdout=self.out,
                                     stderr=subprocess.STDOUT, env=env_for(full))
        self.wid = None

    def text(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def tail(self):
        return self.text()[-4000:]

    def wait_for(self, line, timeout=BOOT_TIMEOUT):
        end = time.time() + timeout
        while time.time() < end:
            if line in self.text():
                return True
            if self.proc.poll() is not None:
                return line in self.text()
            time.sleep(0.1)
        return False

    def booted(self):
        return self.wait_for(EXECUTING) and self.wait_for("LISTENING")

    def ask(self, cmd, **fields):
        request = dict(cmd=cmd, id=7, **fields)
        return json.loads(dbg.request(json.dumps(request), self.port, timeout=30))

    def ask_until(self, cmd, done, **fields):
        """The first reply to `cmd` that `done` accepts, asked again for up to KEY_TAKEN_WAIT
        seconds, else the last one. The debug server answers between guest blocks while keys are
        taken at the next host frame, which a loaded machine may start only later: a single
        question right after a key can come before the key."""
        end = time.monotonic() + KEY_TAKEN_WAIT
        while True:
            reply = self.ask(cmd, **fields)
            if done(reply) or time.monotonic() >= end:
                return reply
            time.sleep(0.1)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], check=True,
                               capture_output=True, text=True,
                               timeout=WINDOW_TIMEOUT).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", found], check=True,
                       timeout=ui_shot.SYNC_TIMEOUT)
        self.wid = found
        # Keys go to a session that has read its focus and runs the game.
        ui_shot.frames(found)
        self.frames_pass(READY_FRAMES)
        return found

    def keys(self, *names):
        """Each key pressed once into the session's window, the next only after the session has
        presented the frames that read it."""
        if not self.wid:
            self.window()
        ui_shot.x_acks.keys(*names)

    def frames_pass(self, count):
        """Waits until the game has run `count` more frames (the debug server's frame counter);
        False when it has not within BOOT_TIMEOUT."""
        start = self.ask("frame")["frame"]
        return ui_shot.wait_for(lambda: self.ask("frame")["frame"] >= start + count,
                                BOOT_TIMEOUT) is not None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)
        self.out.close()

    def file(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, errors="replace") as f:
            return f.read()


def toml_value(text, table, key):
    """The value text of `key` in `[table]` of a settings.toml, or None."""
    if text is None:
        return None
    section = None
    for line in text.splitlines():
        line = line.strip()
        header = re.fullmatch(r"\[([^\]]+)\]", line)
        if header:
            section = header.group(1)
        elif section == table and "=" in line:
            name, value = (part.strip() for part in line.split("=", 1))
            if name == key:
                return value
    return None


def rerun_under_xvfb(script, argv, screen=SCREEN):
    """Runs the script again on a new Xvfb display with the same arguments; its exit code."""
    cmd = ["xvfb-run", "-a", "-s", screen, sys.executable, "-B", script] + argv
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=1200)
    print(proc.stdout + proc.stderr)
    return proc.returncode


def run_case(script, cases, prefix, screen_of=lambda case: SCREEN):
    """The command line of a script of cases: --program, --build and the case's name; the case
    runs on its own Xvfb display (of the screen `screen_of` gives) in a fresh temporary folder.
    The exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return rerun_under_xvfb(script, sys.argv[1:], screen_of(args.case))
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        cases[args.case](args, folder)
    print("PASS")
    return 0
