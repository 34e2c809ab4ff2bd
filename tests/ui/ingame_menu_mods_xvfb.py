"""A mod option changed in the game's in-game menu is saved for the next start: with the bundled
packages beside the program under Xvfb, the menu's "Motion" section lists fps60's rows first, and
switching its "unlock" row off lands in the mod selections that modctl reads. The menu offers
the options of features that are switched on, so the test switches fps60 on first."""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import ingame_menu_xvfb as menu  # noqa: E402

TITLE = "fw-mods"
PACKAGE = "marrowline.enhancement.fps60"
FEATURE_LINE = "  feature fps60 enabled true"
VALUE_LINE = "    value unlock = false"
# A bound for a loaded machine: the selections written after the menu's last key.
SAVE_WAIT = 30.0
# Open the menu, go down to its fifth section "Motion", enter it, switch its first row (fps60's
# "unlock") off, close.
KEYS = ("F10", "Down", "Down", "Down", "Down", "Return", "Return", "Escape", "Escape")


def saved(modctl, mods):
    """Whether the package's block in the selections holds the feature line followed by the
    option off."""
    text = subprocess.run([modctl, "state", mods], check=True, capture_output=True, text=True,
                          timeout=30).stdout
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(f"package {PACKAGE} ")),
                 None)
    if start is None:
        return False, text
    block = []
    for line in lines[start + 1:]:
        if line.startswith("package "):
            break
        block.append(line)
    pairs = zip(block, block[1:])
    return any(a == FEATURE_LINE and b == VALUE_LINE for a, b in pairs), text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--modctl", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        return menu.rerun_under_xvfb(__file__, sys.argv[1:])
    with menu.laid_out(args, "ingame-mods-") as (folder, root, cwd, fw):
        mods = os.path.join(root, "mods")
        shutil.copytree(os.path.join(args.build, "mods", "bundled"),
                        os.path.join(mods, "bundled"))
        subprocess.run([args.modctl, "enable", mods, PACKAGE, "fps60", "on"], check=True,
                       capture_output=True, timeout=30)
        before = subprocess.run([args.modctl, "state", mods], check=True, capture_output=True,
                                text=True, timeout=30).stdout
        menu.expect(VALUE_LINE not in before.splitlines(), "not saved before:\n" + before)
        run = menu.Program(fw, cwd, menu.free_port(), {}, TITLE)
        try:
            menu.expect(run.wait_for("LISTENING") and run.wait_for(menu.READY),
                        "the menu is ready:\n" + run.text()[-3000:])
            window = menu.find_window(TITLE)[0]
            menu.expect(menu.x_acks.presented(window, menu.READY_FRAMES),
                        "the game window presents frames")
            menu.key(*KEYS)
            end = time.time() + SAVE_WAIT
            ok, text = saved(args.modctl, mods)
            while not ok and time.time() < end:
                time.sleep(0.1)
                ok, text = saved(args.modctl, mods)
            menu.expect(ok, "the option is saved off:\n" + text + "\n" + run.text()[-3000:])
        finally:
            run.stop()
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
