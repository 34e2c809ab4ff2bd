"""The memory-card manager in the program's own launcher under Xvfb, driven by the launcher's
script and a fake zenity that answers each file request in turn: on a machine with one disk, two
backup folders on it are chosen, a save is copied between the cards and Memory Card 2 saved twice.
Both saves write the card and a verified backup into each folder, and only the first save's notice
tells why one disk is enough (it is the longer line)."""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import card_fixtures  # noqa: E402
import card_manager_cases  # noqa: E402
import player_run as pr  # noqa: E402

# Points in the 1100x880 launcher window.
OPEN_MANAGER = "567,487"
BACKUPS_HEADER = "60,113"
PRIMARY, SECONDARY = "136,225", "136,293"
OPEN_CARD_1, OPEN_CARD_2 = "117,231", "639,231"
FIRST_SAVE, SECOND_SAVE = "200,400", "200,455"
COPY_TO_CARD_2 = "332,679"
SAVE_CARD_2 = "891,231"
CONFIRM_SAVE = "409,505"
# The notice line at the manager's foot.
NOTICE_BAND = "1040x24+30+816"
# The reason adds this much width to the notice line at least.
REASON_WIDTH = 200
RUN_TIMEOUT = 120


def step(point, frames=20):
    return f"click:{point};wait:{frames};"


def save_card_2(source, shot):
    return (step(source, 10) + step(COPY_TO_CARD_2, 10) + step(SAVE_CARD_2, 10) +
            step(CONFIRM_SAVE) + f"shot:{shot};")


def text_width(shot):
    """The width of what is drawn on the notice line (the background trimmed away)."""
    out = subprocess.run(["convert", shot, "-crop", NOTICE_BAND, "+repage", "-fuzz", "4%",
                          "-trim", "-format", "%w", "info:"], check=True, capture_output=True,
                         text=True, timeout=30).stdout
    return int(out)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if card_manager_cases.disk_volumes() != 1:
        print("SKIP: this machine has more than one disk")
        return 77
    if "DISPLAY" not in os.environ:
        return pr.rerun_under_xvfb(__file__, sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="card-program-") as folder:
        fw = pr.program_folder(args, os.path.join(folder, "root"), mods=False)
        cards = os.path.join(folder, "cards")
        os.makedirs(cards)
        card_fixtures.write_fixtures(cards)
        backups = [os.path.join(cards, name) for name in ("bk1", "bk2")]
        for b in backups:
            os.mkdir(b)
        env = pr.zenity_answers(folder, backups + [os.path.join(cards, "a.mcd"),
                                                   os.path.join(cards, "b.mcd")])
        first, second = os.path.join(folder, "first.png"), os.path.join(folder, "second.png")
        script = (step(OPEN_MANAGER) + step(BACKUPS_HEADER, 10) + step(PRIMARY) +
                  step(SECONDARY) + step(BACKUPS_HEADER, 10) + step(OPEN_CARD_1) +
                  step(OPEN_CARD_2) + save_card_2(FIRST_SAVE, first) +
                  save_card_2(SECOND_SAVE, second) + "wait:5;quit")
        run = pr.Run(fw, script=script, play=False, env=env)
        try:
            run.proc.wait(timeout=RUN_TIMEOUT)
        finally:
            run.stop()
        pr.expect(os.path.isfile(first) and os.path.isfile(second), "both notices shot",
                  run.tail())
        with open(os.path.join(os.path.dirname(fw), "memcard-backups.cfg")) as f:
            pr.expect(f.read() == "primary=%s\nsecondary=%s\n" % tuple(backups),
                      "both folders kept", run.tail())
        for b in backups:
            old = os.path.join(b, card_manager_cases.OLD_BACKUP)
            pr.expect(os.path.isfile(old) and sha(old) == card_fixtures.FORMATTED_SHA256,
                      "the card before the first save backed up in " + b, run.tail())
            kept = sorted(os.listdir(b))
            pr.expect(len(kept) == 2, f"a backup for each save in {b}: {kept}", run.tail())
        once, again = text_width(first), text_width(second)
        pr.expect(once >= again + REASON_WIDTH,
                  f"only the first notice gives the reason (widths {once} and {again})")
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
