"""The host's fallback game menu live under Xvfb: psxcore with two copies of the demo disc and the
software renderer. F10 draws the menu in the PS theme's link colour; Return, Right, Down, Return
inserts disc 2, and the menu is gone again."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

LINK = bytes((0x2D, 0x7C, 0xFF))  # the PS theme's outline and title colour
KEY_GAP = 0.4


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
            time.sleep(2)
            expect(link_pixels(window, folder, "before.png") == 0, "no menu pixel before F10")
            subprocess.run(["xdotool", "key", "F10"], check=True, timeout=10)
            time.sleep(1)
            shown = link_pixels(window, folder, "menu.png")
            expect(shown > 1000, f"the menu draws in the link colour ({shown} pixels)")
            for key in ("Return", "Right", "Down", "Return"):
                subprocess.run(["xdotool", "key", key], check=True, timeout=10)
                time.sleep(KEY_GAP)
            time.sleep(1)
            expect(link_pixels(window, folder, "after.png") == 0, "the menu closed after inserting")
        finally:
            proc.kill()
            proc.wait(timeout=30)
    text = open(out_path, errors="replace").read()
    expect(any(line.startswith("osd frame=") and line.endswith("ms=2500: Disc 2 inserted")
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
