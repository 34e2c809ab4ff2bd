"""End-to-end cases of other consoles' media through launcher-probe: the ROM patchers on small
patch files (IPS, IPS32, BPS, the output cap) and, through the model script, the ROM-patch rows.

Every run works in a fresh temporary folder <T>, which is also its working folder.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    globals()["case_" + args.case](args)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
