"""The folder picker over the desktop's zenity, under Xvfb through launcher-probe's pick-folder:
a player who types a folder's name (a new one beside the start folder, or the path of one that
exists) and presses Return gets that folder back, and a new one exists on disk."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_acks  # noqa: E402

TITLE = "Texture pack folder"
# A bound for a loaded machine: the dialog's opening, answering and ending.
WAIT = 60.0


def expect(cond, what):
    if not cond:
        print("FAILED: " + what)
        sys.exit(1)


ATTEMPTS = 3
# How long the dialog may take to end after Return on a loaded machine: it checks the typed
# name and makes the new folder first.
ANSWER_WAIT = 30.0
# Pings the dialog answers one after another once it has handled every key sent before them
# (each answer comes as its toolkit takes in the events queued so far, before it handles them).
SETTLE_PINGS = 3
# A human's pace between typed characters.
TYPE_DELAY_MS = 80


def settled(window):
    """True once the dialog has handled everything sent to it so far; False when it has gone."""
    return all(x_acks.ping(window, WAIT) for _ in range(SETTLE_PINGS))


def pick(probe, cwd, typed):
    """Opens the picker, types `typed` and Return; the probe's answer line. On a loaded machine
    the dialog can lose keys typed while it opens its location entry (a path's first "/" does)
    and a Return pressed while it still reads its folder: then it stays open, and the player
    focuses the entry (ctrl+L), empties it, types again and presses Return again."""
    proc = subprocess.Popen([probe, "pick-folder", TITLE], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                               capture_output=True, text=True, timeout=WAIT).stdout.split()
        expect(found, "the dialog opens")
        window = found[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=WAIT)
        expect(settled(window), "the dialog takes keys")
        for attempt in range(ATTEMPTS):
            if attempt > 0:
                subprocess.run(["xdotool", "key", "ctrl+l", "ctrl+a", "BackSpace"], check=True,
                               timeout=WAIT)
                settled(window)
            subprocess.run(["xdotool", "type", "--delay", str(TYPE_DELAY_MS), typed], check=True,
                           timeout=WAIT)
            settled(window)
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=WAIT)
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
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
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
