"""The folder picker over the desktop's zenity, under Xvfb through launcher-probe's pick-folder:
a player who types a folder's name (a new one beside the start folder, or the path of one that
exists) and presses Return gets that folder back, and a new one exists on disk."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

TITLE = "Texture pack folder"
WAIT = 30.0


def expect(cond, what):
    if not cond:
        print("FAILED: " + what)
        sys.exit(1)


ANSWER_WAIT = 5.0
ATTEMPTS = 3


def pick(probe, cwd, typed):
    """Opens the picker, types `typed` and Return; the probe's answer line. Keys typed while the
    dialog opens its location entry (a path's first "/" does) can be lost on a loaded machine:
    then the dialog is still open, and the entry is focused (ctrl+L), emptied and typed again."""
    proc = subprocess.Popen([probe, "pick-folder", TITLE], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=WAIT).stdout.split()
        expect(found, "the dialog opens")
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], timeout=10)
        time.sleep(1.0)  # the dialog's entry takes keys once it is drawn
        for attempt in range(ATTEMPTS):
            if attempt > 0:
                subprocess.run(["xdotool", "key", "ctrl+l", "ctrl+a", "BackSpace"], check=True,
                               timeout=10)
                time.sleep(0.5)
            subprocess.run(["xdotool", "type", "--delay", "40", typed], check=True, timeout=30)
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
            try:
                out, _ = proc.communicate(timeout=ANSWER_WAIT)
                return out.strip()
            except subprocess.TimeoutExpired:
                continue
        out, _ = proc.communicate(timeout=WAIT)
        return out.strip()
    except subprocess.TimeoutExpired:
        return "(the dialog stayed open)"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, "-B",
               os.path.abspath(__file__)] + sys.argv[1:]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
        print(proc.stdout + proc.stderr)
        return proc.returncode
    with tempfile.TemporaryDirectory(prefix="folder-dialog-") as folder:
        existing = os.path.join(folder, "existing pack")
        os.makedirs(existing)
        for typed, want in (("new-pack", os.path.join(folder, "new-pack")),
                            (existing, existing)):
            answer = pick(args.probe, folder, typed)
            expect(answer == "pick=1 path=" + want, f"typing {typed!r}: {answer}")
            expect(os.path.isdir(want), f"{want} is a folder")
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
