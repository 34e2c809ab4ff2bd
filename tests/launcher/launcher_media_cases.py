"""End-to-end cases of other consoles' media through launcher-probe: the ROM patchers on small
patch files (IPS, IPS32, BPS, the output cap) and, through the model script, the ROM-patch rows,
battery saves, passwords, MSU-1 and paks, the settings file of another console (also around a
window run) and each console's binding files through the binding facade.

Every run works in a fresh temporary folder <T>, which is also its working folder.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

TIMEOUT = 120
GAME_SHA1 = "fefb71740a82b94a2da3bcd2fd72fc64a7fb8666"
P1 = "50415443480000100004414243440180000000000000454f46"
P1_SHA1 = "65b42702b6fbf224f7029a27407806cd82c21f59"
P1_OUT_SHA1 = "f26e79ccec1f3faf501e58c507f953a1d8f1b355"
B1 = "42505331007f82007f82800c828d5758595a5c7b8ed350aa7fd6b858a8468b311b"
PATCHES = {
    "P1": P1,
    "P2": "504154434800002000025a5a0000",
    "P3": "4950533332000100000002585945454f46",
    "B1": B1,
    "B2": B1.replace("5758595a", "5658595a", 1),
    "B3": "42505331007f82888081419b82d350aa7f0a1cb77982e8ab4f",
    "B4": "42505331007f82888081419b80d350aa7f0a1cb77904c05d61",
    "P4": "495053333207ffffff000000017f45454f46",
    "P5": "495053333208000000000000017f45454f46",
}


class Fresh:
    """A fresh <T> holding game.sfc (65,536 bytes, byte i = i mod 251) and the patches."""

    def __init__(self, probe):
        self.probe = probe
        self.root = tempfile.mkdtemp(prefix="lmedia-")
        self.write("game.sfc", bytes(i % 251 for i in range(65536)))
        for name, data in PATCHES.items():
            self.write(name, bytes.fromhex(data))

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)
        return self.path(rel)

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def run(self, args, stdin=""):
        return subprocess.run([self.probe, *args], cwd=self.root, input=stdin,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def close(self):
        shutil.rmtree(self.root)


def fail(message, run=None):
    print("FAIL:", message)
    if run is not None:
        print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr)
    sys.exit(1)


def expect(cond, message, run=None):
    if not cond:
        fail(message, run)


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def case_patchers(args):
    t = Fresh(args.probe)
    t.write("BPS1only", b"BPS1")
    t.write("PATC", b"PATC")
    t.write("P1head", bytes.fromhex(P1)[:8])
    good = [
        ("P1", f"patch ok=1 detect=1 size=98304 sha1={P1_OUT_SHA1} crc32=e18d0e9e"),
        ("P2", "patch ok=1 detect=1 size=65536 sha1=98a7c46569f5b1c4f07f1ea03e51a03d2e13ac8a "),
        ("P3", "patch ok=1 detect=2 size=65538 sha1=a01311d6a03d8c9a3702662cd49b6e41cdd318c9 "),
        ("B1", "patch ok=1 detect=3 size=65536 sha1=60beb9a04daa702a60a93fbdf1a9086a3bffbcb3 "
               "crc32=a858b8d6"),
        ("B4", "patch ok=1 detect=3 size=8 sha1=c08598945e566e4e53cf3654c922fa98003bf2f9 "),
    ]
    out = t.path("out")
    for name, line in good:
        r = t.run(["patch", t.path("game.sfc"), t.path(name), out])
        expect(r.returncode == 0 and r.stdout.startswith(line), f"{name}: {line}", r)
    last = t.read("out")
    expect(sha1(last) == "c08598945e566e4e53cf3654c922fa98003bf2f9", "out holds B4's output")
    bad = [
        ("B2", "patch ok=0 detect=3 size=0 sha1=- crc32=-"),
        ("B3", "patch ok=0 detect=3 size=0 sha1=- crc32=-"),
        ("BPS1only", "patch ok=0 detect=3 size=0 sha1=- crc32=-"),
        ("PATC", "patch ok=0 detect=0 size=0 sha1=- crc32=-"),
        ("P1head", "patch ok=0 detect=1 size=0 sha1=- crc32=-"),
        ("P5", "patch ok=0 detect=2 size=0 sha1=- crc32=-"),
    ]
    for name, line in bad:
        r = t.run(["patch", t.path("game.sfc"), t.path(name), out])
        expect(r.stdout.strip() == line, f"{name}: {line}", r)
        expect(t.read("out") == last, f"{name} leaves out as it was")
    r = t.run(["patch", t.path("game.sfc"), t.path("P4")])
    expect(r.stdout.startswith("patch ok=1 detect=2 size=134217728 "
                               "sha1=613024a643262877dfe8b4abd69835e060077a89 "), "P4 at the cap", r)
    t.close()


def model(t, options, lines, console="SUPER NINTENDO"):
    """M: the model script on the cartridge console with <T>/game.sfc loaded."""
    disc = ["--disc", t.path("game.sfc")] if console == "SUPER NINTENDO" else []
    return t.run(["--console", console, *disc, *options, "model"], "\n".join(lines) + "\n")


def expect_out(run, lines):
    out = run.stdout.splitlines()
    for line in lines:
        expect(line in out, f"line {line!r}", run)


def case_rom_patch(args):
    t = Fresh(args.probe)
    os.makedirs(t.path("cache"))
    fix = t.write("fix.ips", bytes.fromhex(P1))
    verified = ["--sha1", GAME_SHA1, "--game", "offer_rom_patch=1",
                "--game", f"rom_patch_io[1]={t.path('cache')}"]
    prepare = [f"call launcher_model_set_rom_patch {fix}", "call launcher_model_prepare_rom_patch",
               "print patched_rom_path rom_patch_status settings.rom_patch_sha1 "
               "settings.rom_patch_crc32 settings.rom_patch_cache"]
    cached = t.path("cache", f"{GAME_SHA1}-{P1_SHA1}.sfc")
    r = model(t, verified, prepare + ["call launcher_model_effective_rom_path",
                                      "call launcher_model_toggle_rom_patch",
                                      "call launcher_model_prepare_rom_patch",
                                      "print patched_rom_path settings.rom_patch_cache",
                                      "call launcher_model_clear_rom_patch",
                                      "call launcher_model_toggle_rom_patch",
                                      "print rom_patch_status"])
    expect_out(r, ["launcher_model_prepare_rom_patch -> 1", f"patched_rom_path={cached}",
                   "rom_patch_status=Patch prepared and checksum-verified.",
                   f"settings.rom_patch_sha1={P1_OUT_SHA1}", "settings.rom_patch_crc32=e18d0e9e",
                   f"settings.rom_patch_cache={t.path('game.sfc')}",
                   f"launcher_model_effective_rom_path -> {cached}", "patched_rom_path=",
                   "rom_patch_status=Select a patch file first."])
    expect(sha1(t.read(os.path.join("cache", os.path.basename(cached)))) == P1_OUT_SHA1,
           "the cached image")
    expect(os.listdir(t.path("cache")) == [os.path.basename(cached)], "nothing else in the cache")
    failures = [
        (verified + ["--game", "rom_patch_io[2]=" + "0" * 40], fix,
         "This executable was built for a different patch release."),
        (verified[2:], fix, "The source ROM must verify before applying a patch."),
        (verified, t.path("B2"), "Patch rejected: wrong source, invalid data, or checksum failure."),
        (verified[:4] + ["--game", f"rom_patch_io[1]={t.path('nocache')}"], fix,
         "Could not write the patched-ROM cache."),
        (verified[:4], fix, "Patch file or cache directory is unavailable."),
    ]
    for options, patch, status in failures:
        r = model(t, options, [f"call launcher_model_set_rom_patch {patch}",
                               "call launcher_model_prepare_rom_patch", "print rom_patch_status"])
        expect_out(r, ["launcher_model_prepare_rom_patch -> 0", f"rom_patch_status={status}"])
    expect(os.listdir(t.path("cache")) == [os.path.basename(cached)], "no temporary file left")
    cue = t.write("game.cue", b"")
    r = t.run(["--disc", cue, "model"],
              "call launcher_model_prepare_rom_patch\nprint settings.rom_patch_cache\n")
    expect_out(r, ["launcher_model_prepare_rom_patch -> 1", f"settings.rom_patch_cache={cue}"])
    t.close()


def case_saves(args):
    t = Fresh(args.probe)
    srm = t.write("g.srm", b"OLD")
    new = t.write("new.srm", b"NEW!")
    sram = ["--game", f"sram_path={srm}"]
    model(t, sram, [f"call launcher_model_import_sram {new}"])
    expect(t.read("g.srm.bak") == b"OLD" and t.read("g.srm") == b"NEW!", "import backs up")
    model(t, sram, ["call launcher_model_clear_sram"])
    expect(t.read("g.srm.bak") == b"NEW!" and not os.path.exists(srm), "clear backs up")
    t.write("g.srm", b"OLD")
    os.remove(t.path("g.srm.bak"))
    os.makedirs(t.path("g.srm.bak"))
    model(t, sram, [f"call launcher_model_import_sram {new}", "call launcher_model_clear_sram"])
    expect(t.read("g.srm") == b"OLD", "a failed backup keeps the save")

    pw = ["--game", f"password_save_path={t.path('pw.sav')}", "--game", "password_offset=100"]
    r = model(t, pw, ["call launcher_model_password_commit 1234-5678-1234", "print password_text",
                      "call launcher_model_password_commit 1234-5678-1239",
                      "call launcher_model_password_commit \"1234 5678 123\"",
                      "print password_text"])
    expect(r.stdout.count("password_text=1234-5678-1234") == 2, "the committed password", r)
    save = t.read("pw.sav")
    expect(hashlib.sha256(save).hexdigest() ==
           "3e7317a0283452d439eb554c9fe546e6fe647d5c273cf346bf433e9834e22669", "the save's bytes")
    expect(save[100:122].hex() == "544b5050415353000101020304050607080102030416", "the record")
    broken = bytearray(save)
    broken[121] ^= 1
    t.write("pw.sav", bytes(broken))
    r = model(t, pw, ["call launcher_model_password_reload", "print password_text"])
    expect_out(r, ["password_text="])
    text = t.write("pw.txt", b"XYZ-123\r\nrest")
    r = model(t, ["--game", f"password_text_path={text}"], ["print password_text"])
    expect_out(r, ["password_text=XYZ-123"])

    msu = ["--game", "offer_msu1=1", "--game", f"msu1_patch_path={t.write('fix.ips', bytes.fromhex(P1))}",
           "--crc", "7faa50d3"]
    r = model(t, msu, ["print msu1_patch_offer", "call launcher_model_apply_msu1_patch",
                       "print msu1_patch_skipped rom_path", 'call lm_path_extension "dir.d/game"'])
    target = t.path("game.msu1.sfc")
    expect_out(r, ["msu1_patch_offer=1", "msu1_patch_skipped=1", f"rom_path={target}",
                   "lm_path_extension -> .rom"])
    expect(f"launcher: wrote MSU-1 patched ROM: {target}" in r.stderr, "the MSU-1 line", r)
    expect(sha1(t.read("game.msu1.sfc")) == P1_OUT_SHA1, "the MSU-1 copy")

    pak = ["--game", "player_count=2", "--game", "pak_port_count=4",
           "--pak-inspect", "TEST CART|ANN|12345|2"]
    r = model(t, pak, [f"call launcher_model_set_tpak_rom 0 {t.path('cart.gb')}",
                       "print settings.pak_enabled[0] pak_valid[0]",
                       "call launcher_model_tpak_enabled 1", "call launcher_model_toggle_tpak 1",
                       "call launcher_model_tpak_enabled 1",
                       f"call launcher_model_set_tpak_rom 2 {t.path('x.gb')}",
                       "print settings.pak_rom_path[2]"], console="NINTENDO 64")
    expect_out(r, ["settings.pak_enabled[0]=1", "pak_valid[0]=1",
                   "launcher_model_tpak_enabled -> 0", "launcher_model_tpak_enabled -> 1",
                   "settings.pak_rom_path[2]="])
    expect(r.stdout.index("tpak_enabled -> 0") < r.stdout.index("tpak_enabled -> 1"), "order", r)
    expect(r.stderr.count("pak_inspect ") == 1 and
           f"pak_inspect cart={t.path('cart.gb')} save=(null)" in r.stderr, "one inspect", r)
    t.close()


CONFIG = (b"[Graphics]\nWindowScale = 9\nFullscreen = 2 ; borderless\nShader = crt;v2.glsl\n"
          b"VSync = FALSE\nOutputMethod = opengl\n[sound]\nVolume = 70\nVolume = 71x\n"
          b"[Rewind]\nDepth = 600\n")


def case_settings_file(args):
    t = Fresh(args.probe)
    offers = ["--game", "offer_shader=1", "--game", "offer_vsync=1", "--game", "offer_rewind=1"]

    def settings(console, options, *assignments):
        return t.run(["--console", console, "--config-dir", t.root, *options, "settings-file",
                      *assignments])

    t.write("config.ini", CONFIG)
    r = settings("super nintendo", ["--setting", "window_scale=3", *offers])
    expect_out(r, ["supported=1", "window_scale=3", "fullscreen=2", "shader_path=crt;v2.glsl",
                   "vsync=2", "output_method=2", "volume=70", "rewind_depth=600"])
    expect(len(r.stdout.splitlines()) == 27, "supported and the 26 fields", r)
    r = settings("super nintendo", offers[2:])
    expect_out(r, ["shader_path="])
    settings("super nintendo", offers, "volume=55")
    expect(t.read("config.ini") == CONFIG.replace(b"Volume = 70", b"Volume = 55"), "only Volume")
    t.write("config.ini", CONFIG)
    settings("super nintendo", offers, "input_source[0]=2")
    expect(t.read("config.ini") ==
           CONFIG + b"\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n",
           "the source and its gamepad switch")
    adaptive = CONFIG.replace(b"VSync = FALSE", b"VSync = adaptive")
    t.write("config.ini", adaptive)
    settings("super nintendo", offers, "vsync=2")
    expect(t.read("config.ini") == adaptive.replace(b"VSync = adaptive", b"VSync = 0"), "VSync 0")
    t.write("config.ini", CONFIG)
    for console in ["PLAYSTATION", "SUPER NINTENDO X"]:
        r = settings(console, ["--setting", "volume=33", *offers], "volume=55")
        expect_out(r, ["supported=0", "volume=33", "window_scale=0"])
        expect(t.read("config.ini") == CONFIG, f"{console}: the file unchanged")
    t.close()


def case_settings_file_entry(args):
    """The launcher's entry loads and saves the settings file around a window run (under Xvfb)."""
    t = Fresh(args.probe)
    for console, wanted in (("super nintendo", CONFIG.replace(b"Volume = 70", b"Volume = 55")),
                            ("PLAYSTATION", CONFIG)):
        t.write("config.ini", CONFIG)
        r = t.run(["--console", console, "--config-dir", t.root, "--model", "volume=55",
                   "--frames", "2", "--result", "2", "run"])
        expect(r.returncode == 0 and "frames=2" in r.stdout.splitlines(), f"{console}: a run", r)
        expect(t.read("config.ini") == wanted, f"{console}: config.ini after the run", r)
    t.close()


def case_generic_keybinds(args):
    t = Fresh(args.probe)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")

    def binds(*lines):
        return subprocess.run([t.probe, "--sdl", "--game", "player_count=2", "--config-dir",
                               t.root, "--console", "SUPER NINTENDO", "model"], cwd=t.root,
                              input="\n".join(("binds-load",) + lines) + "\n", env=env,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def sha256():
        return hashlib.sha256(t.read("keybinds.ini")).hexdigest()

    r = binds()
    expect("[Keybinds] Wrote keybinds.ini" in r.stdout.splitlines(), "the file written", r)
    expect(len(t.read("keybinds.ini")) == 1108 and
           sha256() == "af8d215e682efa5651013dc8a9a3b1d745f84332217ddcdb038970b5ee8b78f5",
           "the default file")
    r = binds("call launcher_binds_set_button 1 4 14", "labels 1")
    expect(sha256() == "4744da4e45afc755256d24213fe8d08e5e6f748c8326882d29b0e7e021b9ff69",
           "a on K", r)
    expect(any(line.startswith('label 1 4 key="K"') for line in r.stdout.splitlines()),
           "the row's label", r)
    binds("call launcher_binds_set_button 1 5 513")
    expect(sha256() == "b2399ad8eba8c4561600c1dc1bc23d8e4d245d58b4f4fd0e5212d7567806e77c",
           "b unbound by a mouse button")
    before = t.read("keybinds.ini")
    binds("call launcher_binds_set_button 3 4 14")
    expect(t.read("keybinds.ini") == before, "player 3 has no keys here")
    t.write("keybinds.ini", b"[player2]\nb = X, Z\n")
    r = binds("labels 2")
    lines = r.stdout.splitlines()
    expect(any(line.startswith('label 2 5 key="(unbound)"') for line in lines) and
           any(line.startswith('label 2 4 key="X"') for line in lines), "player 2's labels", r)
    expect(t.read("keybinds.ini") == b"[player2]\nb = X, Z\n", "not rewritten at load")
    t.close()


def lines_of(data):
    return data.decode().splitlines()


def section_lines(data, name):
    """The lines of one INI section of `data` (bytes), blank lines left out."""
    out, inside = [], False
    for line in lines_of(data):
        if line.startswith("["):
            inside = line == f"[{name}]"
        elif inside and line:
            out.append(line)
    return out


def pad_labels(run, player):
    labels = {}
    for line in run.stdout.splitlines():
        parts = line.split(" ", 3)
        if len(parts) == 4 and parts[:2] == ["label", str(player)]:
            fields = dict(f.split("=", 1) for f in parts[3].replace('" ', '"\t').split("\t"))
            labels[int(parts[2])] = {k: v.strip('"') for k, v in fields.items()}
    return labels


class Binds:
    """Launcher bindings' form: the model script on the dummy video driver, `binds-load` first."""

    def __init__(self, t, console, keybinds=None):
        self.t, self.console, self.keybinds = t, console, keybinds

    def __call__(self, *lines, before=(), extra=()):
        """`before`: script lines ahead of `binds-load`; `extra`: more options."""
        options = ["--sdl", "--game", "player_count=2", "--config-dir", self.t.root, *extra]
        if self.keybinds:
            options += ["--game", f"keybinds_path={self.t.path(self.keybinds)}"]
        if self.console:
            options += ["--console", self.console]
        return subprocess.run([self.t.probe, *options, "model"], cwd=self.t.root,
                              input="\n".join((*before, "binds-load", *lines)) + "\n",
                              env=dict(os.environ, SDL_VIDEODRIVER="dummy"),
                              capture_output=True, text=True, timeout=TIMEOUT)


def case_snes_gamepad(args):
    t = Fresh(args.probe)
    binds = Binds(t, "SUPER NINTENDO")
    t.write("config.ini", b"[GamepadMap]\nControlsP2 = DpadLeft, Start\n")
    r = binds("labels 2")
    shown = [pad_labels(r, 2)[i]["pad"] for i in range(12)]
    expect(shown == ["D-Pad Left", "Start", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X",
                     "L1", "R1", "Start", "Back"], f"player 2's pad labels {shown}", r)
    r = binds("call launcher_binds_set_pad_button 2 8 2 4 1", "labels 2")
    expect("ControlsP2 = DpadLeft, Start, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, Rb"
           in lines_of(t.read("config.ini")), "the left trigger as L2", r)
    expect(pad_labels(r, 2)[8]["pad"] == "L2", "L2 shown", r)
    before = t.read("config.ini")
    binds("call launcher_binds_set_pad_button 2 8 2 4 -1")
    expect(t.read("config.ini") == before, "a negative trigger changes nothing")
    source = 'call launcher_model_set_source 0 2 -1 "Pad A" 0300aa'
    r = binds(source, "call launcher_binds_save_snes_gamepad 1",
              "call launcher_binds_snes_profile_exists 1")
    profile = section_lines(t.read("config.ini"), "Controller.0300aa")
    expect("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"
           in profile and "Name = Pad A" in profile, f"the saved profile {profile}", r)
    expect(r.stdout.splitlines()[-1].endswith("-> 1"), "the profile exists", r)
    r = binds(source, "call launcher_binds_delete_snes_gamepad 1",
              "call launcher_binds_snes_profile_exists 1")
    profile = section_lines(t.read("config.ini"), "Controller.0300aa")
    expect(all(line in profile for line in ("Controls = ", "Name = ", "Deadzone = ",
                                            "NameCustom = 0")), f"the emptied profile {profile}")
    expect(r.stdout.splitlines()[-1].endswith("-> 0"), "no profile after the delete", r)
    t.write("config.ini", b"[Controller.0300aa]\nControls = Back\n")
    r = binds(source, "call launcher_binds_apply_snes_pad_profile 1",
              "print settings.deadzone_pct[0]")
    expect_out(r, ["settings.deadzone_pct[0]=10"])
    expect("Controls = Back" in section_lines(t.read("config.ini"), "GamepadMap"),
           "the profile's list into the map")
    binds(source, 'call launcher_binds_rename_snes_gamepad 1 "Evil\\n[x]"')
    config = lines_of(t.read("config.ini"))
    expect("Name = Evil [x]" in config and "NameCustom = 1" in config and "[x]" not in config,
           f"a line feed in a name stays in its line {config}")
    t.close()


N64_KB = ["A.0=key:20", "B.0=key:29", "Z.0=key:225", "Z.1=key:44", "START.0=key:40",
          "START.1=key:88", "DPAD_UP.0=key:82", "DPAD_DOWN.0=key:81", "DPAD_LEFT.0=key:80",
          "DPAD_RIGHT.0=key:79", "L.0=key:20", "R.0=key:8", "C_UP.0=key:12", "C_DOWN.0=key:14",
          "C_LEFT.0=key:13", "C_RIGHT.0=key:15", "STICK_UP.0=key:26", "STICK_DOWN.0=key:22",
          "STICK_LEFT.0=key:4", "STICK_RIGHT.0=key:7"]
N64_PAD = ["A.0=button:0", "B.0=button:1", "Z.0=axis+:4", "Z.1=axis+:5", "START.0=button:6",
           "DPAD_UP.0=button:11", "DPAD_DOWN.0=button:12", "DPAD_LEFT.0=button:13",
           "DPAD_RIGHT.0=button:14", "L.0=button:9", "R.0=button:10", "C_UP.0=axis-:3",
           "C_DOWN.0=axis+:3", "C_LEFT.0=axis-:2", "C_RIGHT.0=axis+:2", "STICK_UP.0=axis-:1",
           "STICK_DOWN.0=axis+:1", "STICK_LEFT.0=axis-:0", "STICK_RIGHT.0=axis+:0"]


def case_n64_binds(args):
    t = Fresh(args.probe)
    binds = Binds(t, "NINTENDO 64", "input.cfg")
    r = binds("call launcher_binds_set_field 1 0 0 1 20", "labels 1")
    lines = lines_of(t.read("input.cfg"))
    expect(len(lines) == 4 + 20 + 19 and all(line.startswith("#") for line in lines[:4]),
           f"the header and 39 bindings {lines}")
    expect(lines[4:] == ["kb." + x for x in N64_KB] + ["pad." + x for x in N64_PAD],
           f"the bindings in order {lines[4:]}")
    expect(pad_labels(r, 1)[0]["key"] == "Q", "A on Q", r)
    t.write("input.cfg", b"pad.Z.0=axis+:4\npad.A.2=button:3\n")
    binds("call launcher_binds_set_field 1 0 0 1 20")
    lines = lines_of(t.read("input.cfg"))
    expect(not any(line.startswith("pad.Z.1=") for line in lines) and "pad.A.0=button:0" in lines,
           f"Z's second binding cleared, index 2 ignored {lines}")
    t.close()


def case_nes_binds(args):
    t = Fresh(args.probe)
    binds = Binds(t, "NINTENDO ENTERTAINMENT SYSTEM")
    r = binds("print camera_label[11]")
    data = t.read("keybinds.ini")
    expect(lines_of(data)[:4] == [
        "# NES Controller Keybinds", "# Edit key names to customize. Use SDL key names.",
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right",
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift"], "the header")
    p1, p2 = section_lines(data, "player1"), section_lines(data, "player2")
    expect(all(x in p1 for x in ("up = Up", "a = Z", "b = X", "start = Return", "select = \\")),
           f"player 1 {p1}")
    expect(all(x in p2 for x in ("up = W", "a = K", "select = Right Shift", "start = \\")),
           f"player 2 {p2}")
    camera = section_lines(data, "camera")
    expect("look_up = Keypad 8" in camera and "toggle = Keypad 0" in camera, f"camera {camera}")
    expect("deadzone = 16000" in section_lines(data, "gamepad1"), "the gamepad section")
    expect_out(r, ["camera_label[11]=Keypad 0"])
    binds("call launcher_binds_set_camera 11 44", "call launcher_binds_set_zapper 0 1")
    data = t.read("keybinds.ini")
    expect("toggle = Space" in section_lines(data, "camera"), "the camera key set")
    zapper = section_lines(data, "zapper")
    expect("mouse = false" in zapper and "crosshair = true" in zapper, f"zapper {zapper}")
    t.write("keybinds.ini", b"[player1]\nstart = ENTER\n[camera]\nlook_up = Keypad 8\n")
    r = binds("labels 1")
    camera = section_lines(t.read("keybinds.ini"), "camera")
    expect(camera[0] == "look_up = Keypad 8" and "toggle = Keypad 0" in camera,
           f"the missing camera keys written back {camera}")
    expect(pad_labels(r, 1)[6]["key"] == "Return", "ENTER is Return", r)
    # The host owns the bindings: the light gun's switches come from the settings record and
    # neither the camera keys nor the switches reach a file.
    os.remove(t.path("keybinds.ini"))
    r = binds("print light_gun_mouse_on light_gun_crosshair_on",
              "call launcher_binds_set_camera 0 4", "call launcher_binds_set_zapper 0 0",
              before=["set settings.light_gun_mouse -1"],
              extra=["--game", "bindings_file_owner=1"])
    expect_out(r, ["light_gun_mouse_on=0", "light_gun_crosshair_on=1"])
    expect(not os.path.exists(t.path("keybinds.ini")), "no NES file", r)
    t.close()


def case_genesis_gb_binds(args):
    t = Fresh(args.probe)
    genesis = Binds(t, "GENESIS", "settings.ini")
    genesis("call launcher_binds_set_button 1 4 14")
    data = t.read("settings.ini")
    expect(len(data) == 385 and hashlib.sha256(data).hexdigest() ==
           "a13bb7df18ad4fb49b3e35a16d22038769a1001132607777ad4912700aedc63d",
           f"player 1's section {data!r}")
    r = genesis("call launcher_binds_set_pad_button 1 0 2 1 -1", "labels 1")
    expect("pad.Up = axis:1:-" in lines_of(t.read("settings.ini")), "Up on the stick")
    expect(pad_labels(r, 1)[0]["pad"] == "lefty-", "its label", r)
    gb = Binds(t, "GAME BOY", "runtime_prefs.ini")
    gb("call launcher_binds_set_button_slot 1 5 1 29")
    data = t.read("runtime_prefs.ini")
    lines = lines_of(data)
    expect(len(lines) == 16 and lines[0] == "keyboard.up.0=key:82" and
           lines[-1] == "keyboard.select.1=key:229" and "keyboard.a.0=none" in lines and
           "keyboard.b.1=key:29" in lines, f"the slots {lines}")
    expect(len(data) == 355 and hashlib.sha256(data).hexdigest() ==
           "0f3002c7a3c048ee30f37498ad30bfa5ef954f2de29322af7eb1e98b23789ff8", "the file's bytes")
    gb("call launcher_binds_reset_player 2")
    expect(t.read("runtime_prefs.ini") == data, "a Game Boy has player 1 only")
    t.close()


def case_console_pads(args):
    """The N64 gamepad player's sources (its profile beside input.cfg and the mirror in
    input.cfg), its profile's save, rename, reset and delete; the SNES assignment of a connected
    pad to a gamepad player without one."""
    t = Fresh(args.probe)
    n64 = Binds(t, "NINTENDO 64", "input.cfg")
    source = 'call launcher_model_set_source 0 2 -1 "Pad A" 0300aa'
    r = n64(source, "call launcher_binds_set_pad_button 1 0 1 3 0",
            "call launcher_binds_set_pad_button 1 2 2 5 1", "labels 1")
    cfg = lines_of(t.read("input.cfg"))
    expect("pad.A.0=button:3" in cfg and "pad.Z.0=axis+:5" in cfg and
           "pad.Z.1=axis+:5" in cfg, f"the mirror in input.cfg {cfg}")
    pads = t.read("input.ini")
    expect(lines_of(pads)[0].startswith("; Gamepad input mapping of the N64 port."), "the seed")
    mapping = [x.replace(" ", "") for x in section_lines(pads, "mapping.0300aa")]
    expect("a=y" in mapping and "z=righttrigger+" in mapping, f"the device's mapping {mapping}")
    expect(pad_labels(r, 1)[0]["pad"] == "y", "the source's label", r)
    r = n64(source, "call launcher_binds_save_n64_gamepad 1",
            'call launcher_binds_rename_n64_gamepad 1 "Mine\\n[x]"')
    gamepads = section_lines(t.read("input.ini"), "gamepads")
    expect(gamepads == ["0300aa = Mine [x]"], f"the renamed profile {gamepads}", r)
    n64(source, "call launcher_binds_reset_player 1")
    expect("pad.A.0=button:0" in lines_of(t.read("input.cfg")), "the pad device reset")
    r = n64(source, "call launcher_binds_delete_n64_gamepad 1", "print settings.input_source[0]")
    expect_out(r, ["settings.input_source[0]=1"])
    expect("[mapping.0300aa]" not in lines_of(t.read("input.ini")), "the profile deleted")

    snes = Binds(t, "SUPER NINTENDO")
    r = snes("vpad attach Stick", "pads", "call launcher_model_set_source 0 2 -1 - -",
             "call launcher_binds_hydrate_snes_pad_names",
             "print settings.gamepad_name[0] gamepad_label[0] settings.deadzone_pct[0]")
    guid = next((line.split("guid=")[1].split()[0] for line in r.stdout.splitlines()
                 if line.startswith("pad 0 ")), None)
    expect(guid and f"settings.gamepad_name[0]={guid}" in r.stdout.splitlines(), "assigned", r)
    expect_out(r, ["gamepad_label[0]=Stick", "settings.deadzone_pct[0]=10"])
    t.write("config.ini", f"[Controller.{guid}]\nName = Kept\nDeadzone = 30\n".encode())
    r = snes("vpad attach Stick", "pads", "call launcher_model_set_source 0 2 -1 - -",
             "call launcher_binds_hydrate_snes_pad_names",
             "print gamepad_label[0] settings.deadzone_pct[0]")
    expect_out(r, ["gamepad_label[0]=Kept", "settings.deadzone_pct[0]=30"])
    t.close()


def case_psx_binds(args):
    t = Fresh(args.probe)
    binds = Binds(t, None)
    binds()
    expect(len(t.read("keybinds.ini")) == 2286, "the PS1 keybinds file")
    before = {name: t.read(name) for name in os.listdir(t.root)}
    binds("call launcher_binds_save_snes_gamepad 1", "call launcher_binds_set_field 1 0 0 1 20")
    after = {name: t.read(name) for name in os.listdir(t.root)}
    expect(after == before, "no other console's call changes a file")
    for name in ("input.cfg", "settings.ini", "runtime_prefs.ini"):
        expect(name not in after, f"no {name}")
    t.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    globals()["case_" + args.case](args)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
