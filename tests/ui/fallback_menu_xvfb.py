"""The host's fallback game menu live under Xvfb: psxcore with two copies of the demo disc and the
software renderer. F10 draws the menu in the PS theme's link colour; Return, Right, Down, Return
inserts disc 2, and the menu is gone again."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import ui_shot  # noqa: E402
import x_acks  # noqa: E402

LINK = bytes((0x2D, 0x7C, 0xFF))  # the PS theme's outline and title colour
# Frames the game presents before the first look: the disc is running and drawing.
RUNNING_FRAMES = 30
# Frames presented after each menu key: each frame takes the keys queued before it.
KEY_FRAMES = 4
MENU_PIXELS = 1000
INSERTED = "ms=2500: Disc 2 inserted"
# A bound for a loaded machine: a frame, the menu's opening or closing, an OSD line.
WAIT = 60


def expect(cond, what):
    if not cond:
        print("FAILED: " + what)
        sys.exit(1)


def link_pixels(window, folder, name):
    shot = os.path.join(folder, name)
    subprocess.run(["import", "-window", window, shot], check=True, timeout=30)
    rgb = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True, timeout=30).stdout
    return sum(1 for i in range(0, len(rgb) - 2, 3) if rgb[i:i + 3] == LINK)


def run(args, folder):
    for name in ("a.iso", "b.iso"):
        shutil.copyfile(args.disc, os.path.join(folder, name))
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("SDL_VIDEODRIVER", None)
    out_path = os.path.join(folder, "out.txt")
    with open(out_path, "w") as out:
        proc = subprocess.Popen([args.psxcore, "--bios", args.bios, "--disc", "a.iso", "--disc",
                                 "b.iso", "--host", "--log-osd"], cwd=folder, stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        try:
            window = subprocess.run(["xdotool", "search", "--sync", "--name", "psxcore"],
                                    check=True, capture_output=True, text=True,
                                    timeout=60).stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
            expect(x_acks.presented(window, RUNNING_FRAMES, WAIT), "the game presents frames")
            expect(link_pixels(window, folder, "before.png") == 0, "no menu pixel before F10")
            x_acks.keys("F10", frames=KEY_FRAMES)
            def menu_shown():
                return link_pixels(window, folder, "menu.png") > MENU_PIXELS
            expect(ui_shot.wait_for(menu_shown, WAIT), "the menu draws in the link colour")
            x_acks.keys("Return", "Right", "Down", "Return", frames=KEY_FRAMES)
            # The OSD line is the program's word that the disc went in; the menu closes with it.
            expect(ui_shot.wait_for(lambda: any(line.endswith(INSERTED) for line in open(
                out_path, errors="replace").read().splitlines()), WAIT), "the OSD reports disc 2")
            expect(ui_shot.wait_for(lambda: link_pixels(window, folder, "after.png") == 0, WAIT),
                   "the menu closed after inserting")
        finally:
            proc.kill()
            proc.wait(timeout=30)
    text = open(out_path, errors="replace").read()
    expect(any(line.startswith("osd frame=") and line.endswith(INSERTED)
               for line in text.splitlines()), "the OSD reports disc 2:\n" + text[-2000:])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore", "--bios", "--disc"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x900x24", sys.executable, "-B", __file__,
               "--psxcore", args.psxcore, "--bios", args.bios, "--disc", args.disc]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
        print(proc.stdout + proc.stderr)
        return proc.returncode
    with tempfile.TemporaryDirectory(prefix="fallback-menu-") as folder:
        run(args, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
