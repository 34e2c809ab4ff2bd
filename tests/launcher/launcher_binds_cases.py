"""End-to-end cases of the launcher's binding files through launcher-probe's window run (on an X
server the test starts, xvfb-run): the files a first launcher run leaves, the profile a gamepad
player gets before play, and that the game and the launcher leave each other's files alone.
"""

import argparse
import hashlib
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_cases as sc  # noqa: E402
import launcher_cases as lc  # noqa: E402

KEYBINDS_SHA = "2dfe79b481ef11238c200a966bd9524c667439e5917cce985ff73c7d7a089a27"
INPUT_SHA = "c44751a921f4d65e420b39879c83911124f800f0869c1f8ca86d23894f468a02"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files(folder):
    return {name: read(os.path.join(folder, name)) for name in ("keybinds.ini", "input.ini")}


def launcher(args, folder, *options):
    r = lc.xrun([args.probe, "--config-dir", folder, *options, "run"], folder)
    sc.expect(r.code == 0, "launcher-probe run", r)
    return r


def boot(args, folder):
    """psxcore_boot copied into the folder: the game reads and (when missing) writes its files
    beside itself."""
    exe = os.path.join(folder, "psxcore_boot")
    shutil.copy2(os.path.join(args.build, "tests", "boot", "psxcore_boot"), exe)
    return sc.run([exe, "--bios", os.path.join(args.build, "bios", "OpenBIOS.BIN"), "--disc",
                   os.path.join(args.build, "demo", "demo.cue"), "--host", "--frames", "5"],
                  folder, env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})


def case_first_run(args, root, cwd):
    t = os.path.join(root, "first")
    os.makedirs(t)
    launcher(args, t, "--frames", "1")
    kb, ini = read(os.path.join(t, "keybinds.ini")), read(os.path.join(t, "input.ini"))
    sc.expect(len(kb) == 2286 and hashlib.sha256(kb).hexdigest() == KEYBINDS_SHA,
              f"default keybinds.ini ({len(kb)} bytes)")
    sc.expect(kb.startswith(b"# Fenwarp Keyboard Keybinds (keyboard -> DualShock).\n") and
              b"select    = Right Shift\n" in kb and b"rs_right  = None\n" in kb, "keybinds lines")
    sc.expect(len(ini) == 730 and hashlib.sha256(ini).hexdigest() == INPUT_SHA,
              f"default input.ini ({len(ini)} bytes)")
    sc.expect(b"deadzone = 3277\n" in ini and b"up        = dpup\n" in ini and
              b"rs_right  = rightx+\n" in ini and b"\n[gamepads]\n" not in ini, "input.ini lines")
    sc.expect(not os.path.exists(os.path.join(t, "config.ini")), "no config.ini")


def case_gamepad_player(args, root, cwd):
    for result, size in (("1", 1322), ("2", 730)):
        t = os.path.join(root, "pad" + result)
        os.makedirs(t)
        r = launcher(args, t, "--vpad", "Pad A", "--setting", "input_source[0]=2", "--frames",
                     "2", "--result", result)
        line = next((ln for ln in r.err.splitlines() if "gamepad opened" in ln), "")
        guid = line.split("guid=")[1].split(" ")[0] if "guid=" in line else ""
        sc.expect(len(guid) == 32 and line.startswith(
            f'[launcher] gamepad opened: id=0 name="Pad A" guid={guid} '
            f'mapping="{guid},Pad A,a:b0,b:b1,'), "the opened line", r)
        ini = read(os.path.join(t, "input.ini"))
        sc.expect(len(ini) == size, f"input.ini after result {result}: {len(ini)} bytes", r)
        if result == "1":
            for part in ("\n[gamepads]\n", f"{guid} = Pad A\n", f"[mapping.{guid}]\n",
                         "deadzone  = 0\n", "name_custom = 0\n"):
                sc.expect(part.encode() in ini, f"profile line {part!r}", r)


def case_game_files(args, root, cwd):
    game_first = os.path.join(root, "game_first")
    os.makedirs(game_first)
    r = boot(args, game_first)
    sc.expect(r.code == 0, "the game's run", r)
    before = files(game_first)
    launcher(args, game_first, "--frames", "1")
    sc.expect(files(game_first) == before, "the launcher keeps the game's files byte for byte")

    launcher_first = os.path.join(root, "launcher_first")
    os.makedirs(launcher_first)
    launcher(args, launcher_first, "--frames", "1")
    before = files(launcher_first)
    r = boot(args, launcher_first)
    sc.expect("[Keybinds] Loaded " in r.out + r.err, "the game loads the launcher's file", r)
    sc.expect(files(launcher_first) == before, "the game keeps the launcher's files", r)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as cwd:
        globals()["case_" + args.case](args, root, cwd)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
