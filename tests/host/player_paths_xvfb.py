"""A player's paths through the real program under Xvfb, in one process id: the in-game menu's
"Return to launcher" ends the session and opens the launcher again, where PLAY starts a new
session; in a software session the menu is there too.

  --case return_to_launcher   software session, F10 > System > Return to launcher (twice) > the
                              launcher (its script clicks PLAY) > a second session
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import startup_cases  # noqa: E402

TITLE = "fw-paths"
KEY_GAP = 0.3
EXECUTING = startup_cases.EXECUTING
MENU_READY = "fenwarp: in-game menu ready (zevire-ve)"
# F10 opens the menu on its section list; the third section is System, whose second-last row is
# "Return to launcher" (Up from the first row wraps to the last).
TO_RETURN_TO_LAUNCHER = ("F10", "Down", "Down", "Return", "Up", "Up")
WAIT = 90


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
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True, timeout=10)
        time.sleep(KEY_GAP)


def focus_game():
    window = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], check=True,
                            capture_output=True, text=True, timeout=60).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    return window


def return_to_launcher(run, sessions):
    """F10 > System > Return to launcher, pressed twice: the program starts again into the
    launcher in the same process."""
    focus_game()
    time.sleep(1)
    key(*TO_RETURN_TO_LAUNCHER)
    key("Return")
    expect("in-game menu -> launcher" not in run.text(), "the first press only asks again", run)
    key("Return")
    expect(run.wait_for("fenwarp: in-game menu -> launcher\n", sessions), "the menu's return",
           run)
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
        return_to_launcher(run, 1)
        expect(run.wait_for(EXECUTING, 2), "PLAY in the launcher starts a second session", run)
        expect(run.proc.poll() is None and run.proc.pid == first, "one process throughout", run)
        with open(f"/proc/{first}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")[1:-1]
        expect(b"--launcher" in argv and b"--no-launcher" not in argv,
               f"the program started again into its launcher: {argv}", run)
        settings = os.path.join(root, "settings.toml")
        expect(os.path.isfile(settings) and os.path.isfile(os.path.join(root, "disc.cfg")),
               "PLAY wrote the launcher's settings and disc beside the program", run)
        expect(run.wait_for(MENU_READY, 2), "the second session has its menu", run)
    finally:
        code = run.stop()
    expect(code == 0, f"SIGTERM ends the second session with 0 (got {code})")


CASES = {"return_to_launcher": case_return_to_launcher}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", sys.executable, "-B",
               __file__] + sys.argv[1:]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        print(proc.stdout + proc.stderr)
        return proc.returncode
    with tempfile.TemporaryDirectory(prefix="player-paths-") as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        fw = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                  root)
        CASES[args.case](fw, root, cwd)
    print("PASS", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
