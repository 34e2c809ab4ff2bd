"""What a new player meets in the real program's launcher under Xvfb, one case a run, the launcher
driven by its script and file dialogs answered by a fake zenity: a file refused as a BIOS is named
under the System panel's BIOS row, a rejected disc that holds no serial shows none, and the card
manager's backup folders are kept beside the program when it is started from another folder."""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import card_manager_program_xvfb as cards  # noqa: E402
import player_run as pr  # noqa: E402
from png_read import read_png  # noqa: E402

ui_shot = pr.ui_shot
# The launcher quits at the end of its script; a bound for a loaded machine.
QUIT_WAIT = pr.BOOT_TIMEOUT

# Settings > System's Browse in the 1100x880 launcher window, and what the host's BIOS check says
# of a 512 KiB file that is no BIOS it knows.
SETTINGS = "view:settings;wait:20;"
BROWSE_BIOS = "click:990,452;wait:30;"
BIOS_BYTES = 512 * 1024
NOT_A_BIOS = ("This BIOS is not compiled into this build and cannot be added to it. Use one this "
              "build accepts, or clear the field for OpenBIOS.")
WARN = (245, 178, 60)

# The dashboard's Browse For Disc, and the verdict block's rows for a disc without a serial.
BROWSE_FOR_DISC = "click:224,621;wait:60;"
NO_SERIAL = ["Disc verification failed", "Serial", "\u2014", "Region", "\u2014", "ISO header",
             "Mismatch"]

# The card manager's rows of backup folders, each with its button.
CHOOSE = "Choose backup folder"


def backup_rows(primary, secondary):
    return [f"Primary: {primary}", CHOOSE, f"Secondary: {secondary}", CHOOSE]


def quit_run(run):
    """Waits for the launcher to end its script; its output's tail for failures."""
    try:
        run.proc.wait(timeout=QUIT_WAIT)
    finally:
        run.stop()
    pr.expect(run.proc.returncode == 0, f"the launcher ends with 0 ({run.proc.returncode})",
              run.tail)


def texts(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def holds_run(lines, want):
    """Whether `want` is drawn in this order with nothing between."""
    return any(lines[i:i + len(want)] == want for i in range(len(lines)))


def keeps(run, sidecar, table, value):
    """The refused choice is remembered nowhere: no `sidecar` beside the program, and
    settings.toml's [table] path stays `value`."""
    pr.expect(run.file(sidecar) is None, f"{sidecar} takes no refused choice")
    kept = pr.toml_value(run.file("settings.toml"), table, "path")
    pr.expect(kept == value, f"settings.toml's [{table}] path stays {value} (got {kept})")


def case_bios_refused(args, folder):
    # Settings > System > Browse picks 512 KiB of random bytes: the row stays on OpenBIOS, the
    # host's verdict is drawn under it in `warn`, and neither bios.cfg nor settings.toml take the
    # file.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    # The BIOS row is offered where BIOS modules can be built beside the program.
    shutil.copytree(os.path.join(args.build, "overlay_toolchain"),
                    os.path.join(folder, "fw", "overlay_toolchain"), symlinks=True)
    image = os.path.join(folder, "random.bin")
    with open(image, "wb") as f:
        f.write(os.urandom(BIOS_BYTES))
    shown, dump, shot = (os.path.join(folder, n) for n in ("texts.txt", "dump.txt", "shot.png"))
    run = pr.Run(fw, SETTINGS + BROWSE_BIOS + f"texts:{shown};dump:{dump};shot:{shot};quit",
                 play=False, env=pr.zenity_answers(folder, [image]))
    quit_run(run)
    lines = texts(shown)
    pr.expect(holds_run(lines, ["BIOS", "OpenBIOS", "Browse", NOT_A_BIOS, "Use OpenBIOS"]),
              "the verdict is drawn under the BIOS row, which keeps OpenBIOS", lambda: lines)
    windows = ui_shot.read_dump(dump)
    browse, use = (ui_shot.find_item(windows, label, "system")
                   for label in ("Browse", "Use OpenBIOS"))
    pr.expect(browse and use, "the System panel's buttons", lambda: str(windows.keys()))
    width, _, rows = read_png(shot)
    warned = [(x, y) for y in range(browse.y1, use.y0) for x in range(use.x0, width)
              if rows[y][x] == WARN]
    pr.expect(warned, "the line between the row and Use OpenBIOS is drawn in warn")
    keeps(run, "bios.cfg", "bios", '""')


def case_bad_discs(args, folder):
    # Browse For Disc picks each of three discs the launcher rejects, none of which holds a
    # serial: the Serial and Region rows read "—", and the demo disc stays the remembered one.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    discs = os.path.join(folder, "discs")
    os.makedirs(discs)
    bad = pr.startup_cases.bad_discs(discs)
    shown = [os.path.join(folder, f"texts{i}.txt") for i in range(len(bad))]
    script = "".join(BROWSE_FOR_DISC + f"texts:{path};" for path in shown) + "quit"
    run = pr.Run(fw, script, play=False, env=pr.zenity_answers(folder, bad))
    quit_run(run)
    for disc, path in zip(bad, shown):
        lines = texts(path)
        name = os.path.basename(disc)
        pr.expect(name in lines and holds_run(lines, NO_SERIAL),
                  f"{name}: rejected with no serial and no region", lambda: lines)
    keeps(run, "disc.cfg", "disc", '"demo/demo.cue"')


def case_card_backups(args, folder):
    # Started from another folder, the card manager keeps the two backup folders the player
    # chooses in memcard-backups.cfg beside the program, and a later start from there shows them.
    fw = pr.program_folder(args, os.path.join(folder, "fw"), mods=False)
    elsewhere = os.path.join(folder, "elsewhere")
    backups = [os.path.join(folder, name) for name in ("bk1", "bk2")]
    for path in [elsewhere] + backups:
        os.makedirs(path)
    before, after = (os.path.join(folder, n) for n in ("before.txt", "after.txt"))
    choose = (cards.step(cards.OPEN_MANAGER) + cards.step(cards.BACKUPS_HEADER, 10) +
              f"texts:{before};" + cards.step(cards.PRIMARY) + cards.step(cards.SECONDARY) +
              "quit")
    first = pr.Run(fw, choose, play=False, env=pr.zenity_answers(folder, backups), cwd=elsewhere)
    quit_run(first)
    pr.expect(holds_run(texts(before), backup_rows("Not configured", "Not configured")),
              "no backup folder before the choice", lambda: texts(before))
    text = first.file("memcard-backups.cfg")
    pr.expect(text == "primary=%s\nsecondary=%s\n" % tuple(backups),
              f"both folders kept beside the program: {text!r}")
    pr.expect(not os.path.exists(os.path.join(elsewhere, "memcard-backups.cfg")),
              "nothing of the kind in the working folder")
    again = cards.step(cards.OPEN_MANAGER) + cards.step(cards.BACKUPS_HEADER, 10) + \
        f"texts:{after};quit"
    quit_run(pr.Run(fw, again, play=False, cwd=elsewhere))
    pr.expect(holds_run(texts(after), backup_rows(*backups)), "the next start shows both folders",
              lambda: texts(after))


CASES = {"bios_refused": case_bios_refused, "bad_discs": case_bad_discs,
         "card_backups": case_card_backups}


def main():
    return pr.run_case(__file__, CASES, "player-launcher-")


if __name__ == "__main__":
    sys.exit(main())
