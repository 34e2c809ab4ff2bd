"""End-to-end cases of the launcher's binding files through launcher-probe's window run (on an X
server the test starts, xvfb-run): the files a first launcher run leaves, the profile a gamepad
player gets before play, and that the game and the launcher leave each other's files alone; and
through launcher-probe's model script without a display: the bindings a script makes, the
game's own readers of them (psxcore's pad trace, input-probe's key map).
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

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


def script(args, folder, text):
    """`launcher-probe --sdl --game player_count=2 --config-dir FOLDER model` on the dummy video
    driver, with the script on standard input after "binds-load"."""
    p = subprocess.run([args.probe, "--sdl", "--game", "player_count=2", "--config-dir", folder,
                        "model"], cwd=folder, input="binds-load\n" + text, capture_output=True,
                       text=True, timeout=sc.RUN_TIMEOUT,
                       env=sc.env_with({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}))
    r = sc.Run(p.returncode, p.stdout, p.stderr)
    sc.expect(r.code == 0, "launcher-probe model", r)
    return r


def pad_guid(r):
    m = re.search(r"^pad 0 id=0 name=\"Pad A\" guid=([0-9a-f]{32}) gyro=0 rate=0\.000$", r.out,
                  re.M)
    sc.expect(m is not None, "the virtual pad is listed", r)
    return m.group(1)


# The launcher's binds for the game: K drives cross on the keyboard, button b on "Pad A".
GAME_SCRIPT = ("call launcher_binds_set_button_slot 1 6 0 14\nvpad attach \"Pad A\"\n"
               "call launcher_model_set_source 0 2 -1 - -\npads\nsync\n"
               "call launcher_binds_set_pad_button 1 6 1 1 0\n")


def case_script(args, root, cwd):
    t = os.path.join(root, "script")
    os.makedirs(t)
    r = script(args, t, GAME_SCRIPT +
               "print settings.input_source[0] settings.gamepad_name[0] gamepad_instance[0] "
               "gamepad_label[0]\nlabels 1\nknown\n")
    guid = pad_guid(r)
    expect_lines(r, ["settings.input_source[0]=2", f"settings.gamepad_name[0]={guid}",
                     "gamepad_instance[0]=0", "gamepad_label[0]=Pad A",
                     'label 1 6 key="K" alt="(unbound)" pad="b"',
                     f'known 0 guid={guid} label="Pad A" custom=0'])
    opened = [ln for ln in r.err.splitlines() if "gamepad opened" in ln]
    sc.expect(len(opened) == 1 and opened[0].endswith('platform:Linux"'), "one opened line", r)
    ini = read(os.path.join(t, "input.ini"))
    sc.expect(len(ini) == 1323 and f"{guid} = Pad A\n".encode() in ini and
              f"[mapping.{guid}]\n".encode() in ini and b"cross     = b\n" in ini,
              f"input.ini holds the profile ({len(ini)} bytes)", r)
    sc.expect(b"cross     = K\n" in read(os.path.join(t, "keybinds.ini")), "keybinds.ini", r)

    # The launcher's gamepads: held buttons, the at-rest test and the slots.
    r = script(args, t, "vpad attach \"Pad A\"\npads\npads\nvpad button 0 0 1\n"
               "vpad button 0 11 1\ncall launcher_input_gamepad_button_mask 0\n"
               "call launcher_input_gamepad_at_rest 0\nvpad button 0 0 0\nvpad button 0 11 0\n"
               "call launcher_input_gamepad_at_rest 0\nvpad axis 0 4 -16767\n"
               "call launcher_input_gamepad_at_rest 0\nvpad axis 0 4 -16768\n"
               "call launcher_input_gamepad_at_rest 0\ncall launcher_input_gamepad_button_mask 99\n"
               "call launcher_input_shutdown\ncall launcher_input_gamepad_button_mask 0\n"
               "vpad detach 0\npads\n")
    rest = [ln.split(" -> ")[1] for ln in r.out.splitlines()
            if ln.startswith("launcher_input_gamepad_at_rest")]
    masks = [ln.split(" -> ")[1] for ln in r.out.splitlines()
             if ln.startswith("launcher_input_gamepad_button_mask")]
    sc.expect(rest == ["0", "1", "0", "1"], f"at rest {rest}", r)
    sc.expect(masks == ["00000801", "00000000", "00000000"], f"masks {masks}", r)
    sc.expect(r.out.splitlines()[-1] == "pads=0", "no pad after the detach", r)
    sc.expect(sum("gamepad opened" in ln for ln in r.err.splitlines()) == 1,
              "a second poll opens nothing", r)

    # Hotkeys into config.ini's [KeyMap], read back by the game's key map.
    with open(os.path.join(t, "config.ini"), "wb") as f:
        f.write(b"[Video]\r\nScale = 2\r\n[KeyMap]\r\n# QuickSave = F5\r\nTurbo = none\r\n")
    r = script(args, t, "hotkeys\ncall launcher_binds_set_hotkey 18 62 0x41\nhotkeys\n")
    for line in ('hotkey 4 "(unbound)"', 'hotkey 0 "Alt+Return"', 'hotkey 5 ""',
                 'hotkey 18 "Ctrl+Shift+F5"'):
        sc.expect(line in r.out.splitlines(), f"prints {line!r}", r)
    sc.expect(read(os.path.join(t, "config.ini")) ==
              b"[Video]\nScale = 2\n[KeyMap]\nQuickSave = Ctrl+Shift+F5\nTurbo = none\n",
              "config.ini after the first hotkey", r)
    script(args, t, "call launcher_binds_set_hotkey 4 59 0\n")
    sc.expect(b"\nTurbo = F2\n" in read(os.path.join(t, "config.ini")), "Turbo in place")
    k = sc.run([os.path.join(args.build, "bin", "input-probe"), "keymap",
                os.path.join(t, "config.ini")], cwd, env={"SDL_VIDEODRIVER": "dummy"})
    sc.expect(k.code == 0 and re.search(r"^\d+ QuickSave 'Ctrl\+Shift\+F5'$", k.out, re.M) and
              re.search(r"^\d+ Turbo 'F2'$", k.out, re.M), "the game's key map", k)


def fresh(root, name, files_in=None):
    t = os.path.join(root, name)
    os.makedirs(t)
    for file_name, data in (files_in or {}).items():
        with open(os.path.join(t, file_name), "wb") as f:
            f.write(data)
    return t


def expect_lines(r, lines):
    out = r.out.splitlines()
    for line in lines:
        sc.expect(line in out, f"prints {line!r}", r)


def expect_file(t, name, size, sha, parts=()):
    data = read(os.path.join(t, name))
    sc.expect(len(data) == size and (sha is None or hashlib.sha256(data).hexdigest() == sha),
              f"{name}: {len(data)} bytes")
    for part in parts:
        sc.expect(part.encode() in data, f"{name} holds {part!r}")


def case_script_files(args, root, cwd):
    """keybinds.ini, input.ini and config.ini as a model script reads and writes them."""
    t = fresh(root, "names", {"keybinds.ini": b"[player2]\nCROSS=x, Mouse1\nstart = enter\n"
                                              b"square = mouse left\n"})
    before = read(os.path.join(t, "keybinds.ini"))
    r = script(args, t, "labels 2\n")
    expect_lines(r, ['label 2 6 key="X" alt="Mouse1" pad="a"',
                     'label 2 7 key="Mouse1" alt="(unbound)" pad="x"',
                     'label 2 14 key="Return" alt="(unbound)" pad="start"'])
    sc.expect(read(os.path.join(t, "keybinds.ini")) == before, "loading keeps the file")
    script(args, t, "call launcher_binds_save_psx_keyboard 2\n")
    expect_file(t, "keybinds.ini", 2299,
                "d9b329c872d21b5c46f93d3d321054bd54f0da6d2d07abf33c01d3669c289295",
                ("cross     = X, Mouse1\n", "square    = Mouse1\n", "start     = Return\n"))

    t = fresh(root, "second_key")
    r = script(args, t, "call launcher_binds_set_button_slot 1 6 1 27\nlabels 1\n")
    expect_lines(r, ['label 1 6 key="(unbound)" alt="X" pad="a"'])
    expect_file(t, "keybinds.ini", 2292, None, ("cross     = None, X\n",))
    for name, data in (("only_dpad", b"[player1]\nup = W\nstart = Space\n"),
                       ("only_comments", b"# one\n; two\n")):
        t = fresh(root, name, {"keybinds.ini": data})
        script(args, t, "")
        expect_file(t, "keybinds.ini", 2286, KEYBINDS_SHA)
    t = fresh(root, "player6")
    r = script(args, t, "call launcher_binds_set_button_slot 6 6 0 14\nlabels 6\n")
    expect_file(t, "keybinds.ini", 2286, KEYBINDS_SHA)
    sc.expect(sum('key="(unbound)"' in ln for ln in r.out.splitlines()
                  if ln.startswith("label 6 ")) == 24, "player 6 has no keys", r)

    t = fresh(root, "heal", {"input.ini": b"[controller]\nenabled = true\ndevice = 0\n"
                                          b"deadzone = 4000\n[mapping]\nup = dpdown\n"
                                          b"down = dpdown\ncross = a, b\nsquare = Disabled\n"})
    script(args, t, "")
    expect_file(t, "input.ini", 536,
                "ad7bc70ecbc9fc05ec450d548d5724d7e0b44e7a67515214f9da598b8cc40a0f",
                ("up        = dpup\n", "cross     = a\n", "square    = none\n"))

    t = fresh(root, "profile")
    r = script(args, t, GAME_SCRIPT)
    guid = pad_guid(r)
    r = script(args, t, "vpad attach \"Pad A\"\ncall launcher_model_set_source 0 2 -1 - -\n"
               "pads\nsync\ncall launcher_binds_rename_psx_gamepad 1 \"My Pad\"\nknown\nsync\n"
               "print gamepad_label[0]\n")
    expect_lines(r, [f'known 0 guid={guid} label="My Pad" custom=1', "gamepad_label[0]=My Pad"])
    known_only = fresh(root, "known_only", {"input.ini": read(os.path.join(t, "input.ini"))})
    r = script(args, t, "vpad attach \"Pad A\"\ncall launcher_model_set_source 0 2 -1 - -\n"
               "pads\nsync\ncall launcher_binds_delete_psx_gamepad 1\n"
               "print settings.input_source[0] settings.gamepad_name[0]\n")
    expect_lines(r, ["settings.input_source[0]=1", "settings.gamepad_name[0]="])
    ini = read(os.path.join(t, "input.ini"))
    sc.expect(f"[mapping.{guid}]".encode() not in ini and f"{guid} = ".encode() not in ini,
              "the device is gone from input.ini", r)
    for sources, index, other in (("", 1, None), ("call launcher_model_set_source 0 2 -1 - -\n",
                                                  0, 1)):
        r = script(args, known_only, sources + "call launcher_model_set_source 1 2 -1 - -\nsync\n"
                   "print settings.gamepad_name[0] settings.gamepad_name[1] gamepad_instance[1] "
                   "gamepad_label[1]\n")
        expect_lines(r, [f"settings.gamepad_name[{index}]={guid}"])
        if other is None:
            expect_lines(r, ["gamepad_instance[1]=-1", "gamepad_label[1]=My Pad"])
        else:
            expect_lines(r, [f"settings.gamepad_name[{other}]="])

    t = fresh(root, "hotkeys")
    r = script(args, t, "call launcher_binds_set_hotkey 18 62 0x41\n"
               "call launcher_binds_set_hotkey 9 0 0\nhotkeys\n")
    expect_lines(r, ['hotkey 9 "(unbound)"'])
    sc.expect(read(os.path.join(t, "config.ini")) ==
              b"[KeyMap]\nQuickSave = Ctrl+Shift+F5\nDisplayPerf = None\n", "a new config.ini")
    t = fresh(root, "no_final_feed", {"config.ini": b"[Video]\nScale = 2",
                                      "x.ini": b"[KeyMap]\nTurboToggle = F9\n"})
    script(args, t, "call launcher_binds_set_hotkey 18 62 0x41\n"
           f"call launcher_ini_kv_write {t}/x.ini KeyMap Turbo F2\n")
    sc.expect(read(os.path.join(t, "config.ini")) ==
              b"[Video]\nScale = 2\n\n[KeyMap]\nQuickSave = Ctrl+Shift+F5\n", "a blank line first")
    sc.expect(read(os.path.join(t, "x.ini")) == b"[KeyMap]\nTurboToggle = F9\nTurbo = F2\n",
              "TurboToggle is not Turbo")


def case_script_pads(args, root, cwd):
    """Nine virtual pads against eight slots, a slot freed and taken again, one pad for two
    gamepad players."""
    t = fresh(root, "pads")
    attach = "".join(f'vpad attach "Pad {i}"\n' for i in range(1, 10))
    r = script(args, t, attach + "pads\n")
    ids = re.findall(r"^pad \d id=(\d+) ", r.out, re.M)
    opened = re.findall(r"gamepad opened: id=(\d+) ", r.err)
    sc.expect("pads=8" in r.out.splitlines() and ids == [str(i) for i in range(8)] and
              opened == ids, f"eight of nine pads ({ids}, opened {opened})", r)
    # Id 3's slot is freed only at the end of the poll that finds it gone: the pad attached
    # meanwhile (id 8) is listed by that poll and opened by the next.
    eight = attach[: attach.index('vpad attach "Pad 9"')]
    swap = eight + 'pads\nvpad detach 3\nvpad attach "Pad 9"\npads\n'
    r = script(args, t, swap)
    listed = r.out.split("pads=8")[-1]
    sc.expect(" id=8 " in listed and " id=3 " not in listed, "the next poll lists id 8", r)
    sc.expect("gamepad opened: id=8 " not in r.err, "but does not open it", r)
    r = script(args, t, swap + "pads\n")
    sc.expect(len(re.findall(r"gamepad opened: id=8 ", r.err)) == 1, "the poll after opens it", r)

    t = fresh(root, "two_players")
    r = script(args, t, 'vpad attach "Pad A"\ncall launcher_model_set_source 0 2 -1 - -\n'
               "call launcher_model_set_source 1 2 -1 - -\npads\nsync\n"
               "print settings.gamepad_name[0] settings.gamepad_name[1]\n"
               "vpad axis 0 0 -8000\ncall launcher_input_gamepad_at_rest 0\n"
               "vpad axis 0 0 -7999\ncall launcher_input_gamepad_at_rest 0\n")
    guid = pad_guid(r)
    expect_lines(r, [f"settings.gamepad_name[0]={guid}", f"settings.gamepad_name[1]={guid}"])
    rest = [ln.split(" -> ")[1] for ln in r.out.splitlines()
            if ln.startswith("launcher_input_gamepad_at_rest")]
    sc.expect(rest == ["0", "1"], f"a stick at -8000 and -7999 ({rest})", r)


def game_after_script(args, root, name):
    """A folder where the launcher's script wrote its binds, with a copy of psxcore_boot."""
    t = os.path.join(root, name)
    os.makedirs(t)
    script(args, t, GAME_SCRIPT)
    exe = os.path.join(t, "psxcore_boot")
    shutil.copy2(os.path.join(args.build, "tests", "boot", "psxcore_boot"), exe)
    return t, [exe, "--bios", os.path.join(args.build, "bios", "OpenBIOS.BIN"), "--disc",
               os.path.join(args.build, "demo", "demo.cue"), "--host", "--pad-lock", "--trace-pad"]


# A bound for a loaded machine: the frames that read a key.
KEY_WAIT = 60
# Frames a key is held or left up for where nothing shows its being read.
HELD_FRAMES = 10


def pad_trace(text):
    return {int(m.group(1)): m.group(2)
            for m in re.finditer(r"^pad frame=(\d+) buttons=([0-9A-F]{4}) ", text, re.M)}


def case_game_keys(args, root, cwd):
    """Real keys into the game's focused window (on the X server xvfb-run started)."""
    t, cmd = game_after_script(args, root, "game_keys")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("SDL_VIDEODRIVER", None)
    out_path = os.path.join(t, "out.txt")
    with open(out_path, "w") as out:
        proc = subprocess.Popen(cmd + ["--pad", "keyboard"], cwd=t, stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        try:
            subprocess.run(["xdotool", "search", "--sync", "--name", "psxcore", "windowfocus",
                            "--sync"], check=True, timeout=60, capture_output=True)
            def frames():
                return pad_trace(read(out_path).decode(errors="replace"))

            def until(done, what):
                end = time.monotonic() + KEY_WAIT
                while not done(frames()):
                    sc.expect(proc.poll() is None and time.monotonic() < end, what,
                              sc.Run(None, read(out_path).decode(errors="replace"), ""))
                    time.sleep(0.02)

            def after(count, buttons=None):
                """A wait for `count` frames after the newest one read so far (the last of them
                with `buttons`)."""
                start = max(frames(), default=-1)
                return lambda seen: any(f >= start + count and buttons in (None, b)
                                        for f, b in seen.items())

            # Each key goes once the guest has read the pad with the key before it; x is held
            # over frames in which it would press cross if it still did.
            until(after(1), "the guest reads the pad")
            for action, key, count, buttons in (("keydown", "k", 1, "BFFF"),
                                                ("keyup", "k", 1, "FFFF"),
                                                ("keydown", "x", HELD_FRAMES, None),
                                                ("keyup", "x", HELD_FRAMES, None)):
                done = after(count, buttons)
                subprocess.run(["xdotool", action, key], check=True, timeout=10)
                until(done, f"{action} {key} read")
        finally:
            proc.terminate()
            proc.wait(timeout=30)
    text = read(out_path).decode()
    frames = pad_trace(text)
    # The buttons as runs of equal values: k held gives the one run of cross; x, held as long
    # and later, would give a second one.
    runs = [v for i, v in enumerate(frames[f] for f in sorted(frames))
            if i == 0 or frames[sorted(frames)[i - 1]] != v]
    sc.expect(runs == ["FFFF", "BFFF", "FFFF"],
              f"k drives cross, x no longer does (runs {runs}):\n" + text[-2000:])


def case_game_reads(args, root, cwd):
    t, cmd = game_after_script(args, root, "game_reads")
    with open(os.path.join(t, "events.txt"), "w") as f:
        f.write("1 vpad attach Pad A\n10 vpad button 1 1\n20 vpad button 1 0\n"
                "30 vpad button 0 1\n")
    r = sc.run(cmd + ["--frames", "40", "--events", "events.txt"], t,
               env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    sc.expect(r.code == 0, "the game's run", r)
    frames = pad_trace(r.out)
    for first, last, want in ((10, 19, "9FFF"), (20, 29, "FFFF"), (30, 40, "FFFF")):
        got = {frames.get(f) for f in range(first, last + 1)}
        sc.expect(got == {want}, f"frames {first}..{last}: {sorted(map(str, got))} "
                  f"(expected {want})", r)


def main():
    sc.run_case_main(globals(), ("--build", "--probe"))


if __name__ == "__main__":
    main()
