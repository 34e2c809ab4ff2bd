#!/usr/bin/env python3
"""The game's enhancement plugins on mrtest, a program of our own laid out like the game's data and
routines: psxcore_boot boots it from a disc made here with a copy of the bundled mods whose named
features are enabled, and the program's TTY lines, the run's own lines and the RAM it leaves
behind show what each plugin did."""

import argparse
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boot_cases import expect, make_iso, run  # noqa: E402

# Enough for the program to finish and every plugin to act; more only slows a loaded machine.
FRAMES = 300
PACKAGE = "marrowline.enhancement."
# The [game] block names no text of mrtest (it runs interpreted); only the immediate sites matter.
MR_TOML = """[game]
name = "mrtest"
exe = "MRTEST.EXE"
load_address = "0x801F0000"
entry_pc = "0x801F0000"
text_size = "0x100"
stack_base = "0x801FFF00"

[recompiler]
seeds = "mrtest.seeds"

[mod_immediate]
sites = [
  { address = "0x80075000", expected = "0x34020064", group = 2, values = [125, 150, 200, 250, 300] },
  { address = "0x8007500C", expected = "0x34020000", group = 1, values = [1] },
]
"""
PACING = 0x800A0F9C
TILE_TABLES = (0x800AD6F8, 0x800C1CE0, 0x800EA970)
BACKDROPS = 0x800A1744
STOCK_X = 0x1111


def make_root(features):
    """A copy of the bundled mods; `features` maps a feature id of the game's packages to its
    option values (the feature is enabled)."""
    root = os.path.abspath("mods")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(args.mods, root)
    state = "format_version = 2\n"
    for feature, values in features.items():
        package = PACKAGE + feature
        state += ('[[package]]\nid = "%s"\nenabled = true\n[[feature]]\npackage_id = "%s"\n'
                  'id = "%s"\nenabled = true\n[feature.values]\n' % (package, package, feature))
        for key, value in values.items():
            state += '"%s" = "%s"\n' % (key, value)
    with open(os.path.join(root, "state.toml"), "w") as f:
        f.write(state)
    return root


def boot(features, exe=None):
    with open(exe or args.exe, "rb") as f:
        program = f.read()
    cnf = b"BOOT = cdrom:\\MRTEST.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
    disc = make_iso(args.genisoimage, {"SYSTEM.CNF": cnf, "MRTEST.EXE": program}, "mrtest.iso")
    with open("mr.toml", "w") as f:
        f.write(MR_TOML)
    if os.path.exists("ram.bin"):
        os.remove("ram.bin")
    p = run(args, ["--disc", disc, "--mods", make_root(features), "--game-id", "MR",
                   "--game-config", "mr.toml", "--dump-ram", "ram.bin"], frames=FRAMES)
    expect(p.code == 0 and p.crash is None, "clean run", p)
    with open("ram.bin", "rb") as f:
        p.ram = f.read()
    p.tty = [l for l in p.err.splitlines() + p.out.splitlines() if l.startswith("tty: ")]
    return p


def word(p, address):
    return struct.unpack_from("<I", p.ram, address & 0x1FFFFF)[0]


def half(p, address):
    return struct.unpack_from("<H", p.ram, address & 0x1FFFFF)[0]


def tty_line(p, prefix):
    lines = [l for l in p.tty if l.startswith("tty: " + prefix)]
    expect(len(lines) == 1, "one line beginning %r" % prefix, p)
    return lines[0]


def case_aspect():
    fixed = "fenwarp: mod selected fixed display aspect %s"
    fit = "fenwarp: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)"
    p = boot({"widescreen": {"aspect": "Fit"}})
    lines = p.out.splitlines()
    expect(fixed % "16:9" in lines and fit in lines and
           lines.index(fixed % "16:9") < lines.index(fit), "Fit: fixed 16:9, then adaptive", p)
    p = boot({"widescreen": {"aspect": "21:9"}})
    lines = p.out.splitlines()
    expect(fixed % "21:9" in lines and not any("adaptive display aspect" in l for l in lines),
           "21:9: fixed only", p)
    p = boot({"widescreen": {}})
    lines = p.out.splitlines()
    expect(fixed % "16:9" in lines and not any("adaptive display aspect" in l for l in lines),
           "default: fixed 16:9 only", p)


def case_fps60():
    for features, want in (({"fps60": {}}, 0), ({}, 1), ({"fps60": {"unlock": "false"}}, 1)):
        p = boot(features)
        expect(word(p, PACING) == want, "pacing word %d with %s" % (want, features), p)


def case_wide_sky():
    p = boot({"wide-sky": {}})
    for t, table in enumerate(TILE_TABLES):
        for b in range(2):
            for j in range(5):
                pointer = word(p, table + 20 * b + 4 * j)
                kept = (t == 0 and b == 1 and j == 4) or (t == 2 and b == 0 and j == 0)
                xs = [half(p, pointer + o) for o in (8, 20, 32, 44)]
                want = [STOCK_X] * 4 if kept else [64 * j, 64 * (j + 1), 64 * j, 64 * (j + 1)]
                expect(xs == want, "tile %d/%d/%d: %s" % (t, b, j, xs), p)
    for b in range(2):
        pointer = word(p, BACKDROPS + 4 * b)
        xs = [half(p, pointer + o) for o in (8, 16, 24, 32)]
        expect(xs == [0, 320, 0, 320], "backdrop %d: %s" % (b, xs), p)


def case_immediates():
    for distance, want in (("2.0", 200), ("3.0", 300), ("original", 100)):
        p = boot({"draw-distance": {"distance": distance}})
        expect("tty: dd=%d" % want in p.tty, "distance %s" % distance, p)
    p = boot({"hq-textures": {}})
    expect("tty: hq=1" in p.tty, "high-detail textures", p)
    p = boot({})
    expect("tty: hq=0" in p.tty and "tty: dd=100" in p.tty, "stock immediates", p)


def case_smooth_motion():
    p = boot({"smooth-motion": {"rate": "120", "blend": "adaptive", "source": "vblank"}})
    want = ["fenwarp: frame-interpolation source = every guest VBlank",
            "fenwarp: frame-interpolation blend = motion-adaptive clarity",
            "fenwarp: mod selected presentation-only temporal blending at 120 presents/s; guest "
            "timing remains stock (no motion vectors)"]
    lines = p.out.splitlines()
    expect(all(w in lines for w in want), "the three lines", p)
    expect([lines.index(w) for w in want] == sorted(lines.index(w) for w in want), "in order", p)
    expect(not any("forces vsync off" in l for l in p.out.splitlines() + p.err.splitlines()),
           "the manifest declares vsync off", p)
    p = boot({"smooth-motion": {"rate": "display"}})
    expect("fenwarp: mod selected display-refresh presentation-only temporal blending; guest "
           "timing remains stock (no motion vectors)" in p.out.splitlines(), "display rate", p)


def dt(line):
    return int(line.rsplit("dt=", 1)[1])


def case_overrides():
    p = boot({"wait-skip": {}, "wide-edges": {}})
    acq1 = tty_line(p, "acq1 ")
    expect(acq1.startswith("tty: acq1 v0=0 v1=800a1248 a1=0 ran=0 dt=") and dt(acq1) >= 8192,
           "a busy slot is answered at once: " + acq1, p)
    for k in (2, 3):
        line = tty_line(p, "acq%d " % k)
        expect(line.startswith("tty: acq%d v0=55" % k) and " ran=1 " in line, line, p)
    for line in ("tty: occ1 v0=1 ran=0", "tty: occ2 v0=66 ran=1", "tty: occ3 v0=1 ran=0"):
        expect(line in p.tty, line, p)
    p = boot({})
    acq1 = tty_line(p, "acq1 ")
    expect(acq1.startswith("tty: acq1 v0=55") and dt(acq1) < 8192, "stock acquire: " + acq1, p)
    expect(all(" ran=1" in l for l in p.tty if l.startswith(("tty: acq", "tty: occ"))),
           "every routine runs", p)
    expect("tty: occ1 v0=66 ran=1" in p.tty and "tty: occ3 v0=66 ran=1" in p.tty,
           "stock occlusion", p)
    p = boot({"wait-skip": {}}, exe=args.guard_exe)
    expect(" ran=1 " in tty_line(p, "acq1 "), "other guard words run the routine", p)


CASES = {
    "aspect": case_aspect,
    "fps60": case_fps60,
    "wide_sky": case_wide_sky,
    "immediates": case_immediates,
    "smooth_motion": case_smooth_motion,
    "overrides": case_overrides,
}

if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    for option in ("--psxcore", "--bios", "--genisoimage", "--mods", "--exe", "--guard-exe",
                   "--case"):
        ap.add_argument(option, required=True)
    args = ap.parse_args()
    CASES[args.case]()
    print("PASS")
