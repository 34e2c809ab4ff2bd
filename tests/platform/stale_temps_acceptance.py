"""End to end: the program's start-up removes the crash-safe writer's temporaries that a killed
run left beside its files, and nothing else.

The writable folder (--memcard-dir) of a fresh temporary folder gets the temporaries of an ended
process and of a live one, in the folder, in a save-state folder inside it and in a folder the
program does not use, and look-alike names;
the program's disc check (a start-up that ends at once) then runs, and the files are checked on
disk.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import ended_pid  # noqa: E402

RUN_TIMEOUT = 120


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="stale-temps-") as root, \
            subprocess.Popen(["sleep", "600"]) as live:
        try:
            cards = os.path.join(root, "cards")
            slots = os.path.join(cards, "openbios")
            notes = os.path.join(cards, "notes")
            os.makedirs(slots)
            os.makedirs(notes)
            dead = ended_pid()
            stale = [os.path.join(cards, f"card1.mcd.tmp.{dead}.0"),
                     os.path.join(slots, f"SLUS_000.01_slot2.pst.tmp.{dead}.3")]
            kept = [os.path.join(cards, "card1.mcd"),
                    os.path.join(cards, f"card1.mcd.tmp.{live.pid}.0"),
                    os.path.join(cards, f"card1.mcd.tmp.{dead}"),
                    os.path.join(cards, f"card1.mcd.tmp.{dead}.0.old"),
                    os.path.join(cards, f"card1.mcd.{dead}.tmp"),
                    os.path.join(slots, f"notes.tmp.{dead}.x"),
                    os.path.join(notes, f"list.txt.tmp.{dead}.0")]
            for path in stale + kept:
                with open(path, "w") as f:
                    f.write("content")
            run = subprocess.run([args.program, "--launcher-disc-check", "--memcard-dir", cards],
                                 cwd=root, capture_output=True, text=True, timeout=RUN_TIMEOUT,
                                 env={k: v for k, v in os.environ.items()
                                      if not k.startswith("PSX_") and k != "DISPLAY"})
            if "launcher-disc-check" not in run.stdout:
                fail(f"the disc check did not run (exit {run.returncode})\n{run.stdout}\n"
                     f"{run.stderr}")
            left = [p for p in stale if os.path.exists(p)]
            gone = [p for p in kept if not os.path.exists(p)]
            if left or gone:
                fail(f"still there: {left}; removed: {gone}")
        finally:
            live.kill()
    print("PASS")


if __name__ == "__main__":
    main()
