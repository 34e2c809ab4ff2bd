#!/usr/bin/env python3
"""The mod plan applied at the game's entry: psxcore_boot boots a program of our own that prints
"stock-01" through the BIOS putchar, with a mods root whose plan writes over that text in RAM
(main_exe) or in the program's sector on the disc (disc_user)."""

import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boot_cases import boot_parser, exe_image, expect, make_iso, run  # noqa: E402

LOAD = 0x80010000
TEXT = LOAD + 0x100

# Prints the NUL-terminated text at TEXT through the BIOS table A call 0x3C (putchar), then idles.
PROGRAM = [
    0x3C108001,  # lui   s0, 0x8001
    0x36100100,  # ori   s0, s0, 0x0100
    0x92040000,  # loop: lbu a0, 0(s0)
    0x00000000,  # nop
    0x10800006,  # beq   a0, zero, done
    0x00000000,  # nop
    0x240A00A0,  # addiu t2, zero, 0xA0
    0x0140F809,  # jalr  t2
    0x2409003C,  # addiu t1, zero, 0x3C (delay slot)
    0x1000FFF8,  # b     loop
    0x26100001,  # addiu s0, s0, 1 (delay slot)
    0x1000FFFF,  # done: b .
    0x00000000,  # nop
]


def program_exe():
    code = PROGRAM + [0] * ((TEXT - LOAD) // 4 - len(PROGRAM))
    text = b"stock-01\n\0\0\0"
    code += list(struct.unpack("<%dI" % (len(text) // 4), text))
    return exe_image(code=code)


def write_root(patches):
    """A mods root with package "w" (feature "f" enabled) holding the given [[patch]] tables."""
    root = os.path.abspath("mods")
    shutil.rmtree(root, ignore_errors=True)
    folder = os.path.join(root, "installed", "w", "1.0.0")
    os.makedirs(folder)
    with open(os.path.join(folder, "manifest.toml"), "w") as f:
        f.write('format_version = 13\nid = "w"\nversion = "1.0.0"\nname = "W"\n'
                '[[target]]\ngame_id = "*"\n[[feature]]\nid = "f"\nname = "F"\n')
        for p in patches:
            f.write('[[patch]]\nfeature = "f"\n' + p)
    with open(os.path.join(root, "state.toml"), "w") as f:
        f.write('format_version = 2\n\n[[package]]\nid = "w"\nenabled = true\n\n'
                '[[feature]]\npackage_id = "w"\nid = "f"\nenabled = true\n')
    return root


def hexs(text):
    return text.encode().hex()


def boot(args, disc, root):
    p = run(args, ["--disc", disc, "--mods", root, "--game-id", "TTY", "--mods-report"],
            frames=600)
    expect(p.code == 0 and p.crash is None, "clean run", p)
    plan = [l for l in p.out.splitlines() if l.startswith("mod-report: plan=")]
    expect(len(plan) == 1, "one plan line", p)
    return p, plan[0].split()[1][len("plan="):]


def tty(p):
    """The program's own TTY lines (not the BIOS's banner and boot line)."""
    return [l for l in p.err.splitlines()
            if l.startswith("tty: ") and not l.startswith(("tty: OpenBIOS", "tty: BOOT"))]


def main():
    args = boot_parser().parse_args()
    cnf = b"BOOT = cdrom:\\PROG.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
    disc = make_iso(args.genisoimage, {"SYSTEM.CNF": cnf, "PROG.EXE": program_exe()})
    main_write = 'target = "main_exe"\naddress = 0x%08X\nexpected = "%s"\nreplace = "%s"\n' % (
        TEXT, hexs("stock-01"), hexs("modded01"))

    if args.case == "main_exe":
        p, fp = boot(args, disc, write_root([main_write]))
        expect("fenwarp: applied mod plan %s" % fp in p.out.splitlines(), "applied line", p)
        expect(tty(p) == ["tty: modded01"], "the written text is printed: %s" % tty(p), p)
    elif args.case == "main_exe_rejected":
        wrong = 'target = "main_exe"\naddress = 0x%08X\nexpected = "%s"\nreplace = "%s"\n' % (
            LOAD + 0x20, "00000000", "11111111")
        p, fp = boot(args, disc, write_root([main_write, wrong]))
        line = ("fenwarp: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                "unmodified)" % (fp, LOAD + 0x20))
        expect(line in p.err.splitlines(), "rejected line", p)
        expect(tty(p) == ["tty: stock-01"], "nothing written: %s" % tty(p), p)
    elif args.case == "disc_user":
        with open(disc, "rb") as f:
            image = f.read()
        at = image.find(b"stock-01")
        expect(at > 0, "the text is on the disc")
        user = 'target = "disc_user"\noffset = %d\nexpected = "%s"\nreplace = "%s"\n' % (
            at, hexs("stock-01"), hexs("disc-w01"))
        p, fp = boot(args, disc, write_root([user]))
        expect("fenwarp: applied mod plan %s" % fp in p.out.splitlines(), "applied line", p)
        expect(tty(p) == ["tty: disc-w01"], "the BIOS loads the patched program: %s" % tty(p), p)
    elif args.case == "game_options":
        with open("game_options.toml", "w") as f:
            f.write('[[option]]\nname = "volume"\naddr = "%08X"\nsize = 2\n' % TEXT)
        options = os.path.abspath("TTY.options")
        if os.path.exists(options):
            os.remove(options)
        extra = ["--disc", disc, "--game-options", "game_options.toml", "--options-file", options]
        p = run(args, extra, frames=600)
        expect(p.code == 0, "clean run", p)
        expect("fenwarp: game options persistence armed (1 field(s)) -> " + options
               in p.out.splitlines(), "armed line", p)
        with open(options) as f:
            expect(f.read() == "# Persistent game options (issue #5). Written by the runtime on "
                   "exit.\nformat_version=1\nvolume=29811\n", "the file holds 's' 't'", p)
        newer = "format_version=2\nvolume=1\n"
        with open(options, "w") as f:
            f.write(newer)
        p = run(args, extra, frames=600)
        expect('"version_rejected":1' in p.out, "version rejected", p)
        with open(options) as f:
            expect(f.read() == newer, "a newer file is left as it was", p)
    else:
        expect(False, "unknown case " + args.case)
    print("PASS")


if __name__ == "__main__":
    main()
