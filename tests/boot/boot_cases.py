#!/usr/bin/env python3
"""End-to-end boot cases: psxcore_boot runs the bundled BIOS on a small disc image made here
with genisoimage, in the current (fresh) working folder, and checks what the BIOS printed."""

import argparse
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from psxcore_run import Run  # noqa: E402

NOP = 0x00000000


def exe_image(magic=b"PS-X EXE", load=0x80010000, entry=None, code=None, gp=0, bss=(0, 0)):
    """A PS-X EXE: the 2,048-byte header and its text (an idle loop unless code is given)."""
    if code is None:
        code = [0x1000FFFF, NOP]  # b . ; nop
    text = b"".join(struct.pack("<I", w) for w in code)
    text += b"\0" * (-len(text) % 2048)
    header = bytearray(2048)
    header[0:8] = magic
    struct.pack_into("<IIII", header, 0x10, entry if entry is not None else load, gp, load, len(text))
    struct.pack_into("<II", header, 0x28, *bss)
    return bytes(header) + text


def make_iso(genisoimage, files, name="disc.iso"):
    root = os.path.abspath("disc_root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for file_name, data in files.items():
        with open(os.path.join(root, file_name), "wb") as f:
            f.write(data)
    subprocess.run([genisoimage, "-quiet", "-o", name, "-V", "BOOTTEST", root], check=True)
    return os.path.abspath(name)


# Only catches a hung run: a loaded machine running many boots at once can take minutes.
RUN_LIMIT = 180


def run(args, extra, frames=60, env=None):
    return Run([args.psxcore, "--bios", args.bios, "--frames", str(frames)] + extra, os.getcwd(),
               env=env, timeout=RUN_LIMIT)


def expect(cond, message, p=None):
    if not cond:
        print("FAIL:", message)
        if p is not None:
            print(p.describe(tail=4000))
        sys.exit(1)


def expect_clean_run(p, line):
    expect(p.code == 0, "exit code 0", p)
    expect(line in p.err.splitlines(), f"stderr has the line {line!r}", p)
    expect(p.crash is None, "no psx_crash.txt", p)


BAD_LOAD = (
    "tty: BOOT: bad EXE header: Invalid load address 0x1F000000. Must be in main RAM: KUSEG "
    "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"
)


def program_disc(args):
    """A disc whose SYSTEM.CNF boots the --exe program."""
    with open(args.exe, "rb") as f:
        exe = f.read()
    cnf = b"BOOT = cdrom:\\PROG.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
    return make_iso(args.genisoimage, {"SYSTEM.CNF": cnf, "PROG.EXE": exe})


def program_lines(args, prefix, frames, extra=()):
    """The program's TTY lines starting with prefix, booted plainly and with the kernel-call tier;
    both runs must print the same."""
    disc = program_disc(args)
    seen = []
    for tier in ([], ["--bios-hle"]):
        p = run(args, ["--disc", disc] + list(extra) + tier, frames=frames)
        expect(p.code == 0 and p.crash is None, f"clean run {tier}", p)
        seen.append(([l for l in p.err.splitlines() if l.startswith(prefix)], p))
    expect(seen[0][0] == seen[1][0], f"same lines with --bios-hle: {seen[0][0]} {seen[1][0]}", seen[1][1])
    return seen[0]


def boot_parser():
    """The options every boot case script takes: the driver, the BIOS, genisoimage and the case."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--psxcore", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--genisoimage", required=True)
    ap.add_argument("--case", required=True)
    return ap


def main():
    ap = boot_parser()
    ap.add_argument("--disc", help="the demo disc (demo cases)")
    ap.add_argument("--exe", help="the BIOS-calls program (kernel_calls and the *_calls cases)")
    ap.add_argument("--sio-probe", help="sio-probe, for card summaries (card_calls)")
    ap.add_argument("--chd-damage", help="chd-damage, for damaged images (damaged_chd)")
    args = ap.parse_args()
    g = args.genisoimage
    case = args.case

    if case == "no_boot_file":
        disc = make_iso(g, {"README.TXT": b"nothing to boot\n"})
        p = run(args, ["--disc", disc])
        expect_clean_run(p, "tty: BOOT: no SYSTEM.CNF and no PSX.EXE")
    elif case == "bad_magic":
        disc = make_iso(g, {"PSX.EXE": exe_image(magic=b"NOT-AN-E")})
        p = run(args, ["--disc", disc])
        expect_clean_run(
            p, "tty: BOOT: bad EXE header: Invalid magic identifier. Expected 'PS-X EXE', got 'NOT-AN-E'"
        )
    elif case == "bad_load_address":
        cnf = b"BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"
        disc = make_iso(g, {"SYSTEM.CNF": cnf, "GAME.EXE": exe_image(load=0x1F000000, entry=0x1F000000)})
        p = run(args, ["--disc", disc])
        expect_clean_run(p, BAD_LOAD)
    elif case == "system_cnf_boot":
        # SYSTEM.CNF names the program; a PSX.EXE beside it must not be the one started.
        cnf = b"BOOT = cdrom:\\GAME.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
        disc = make_iso(
            g, {"SYSTEM.CNF": cnf, "GAME.EXE": exe_image(), "PSX.EXE": exe_image(magic=b"WRONGEXE")}
        )
        p = run(args, ["--disc", disc, "--dump-ram", "ram.bin"])
        expect(p.code == 0, "exit code 0", p)
        expect("tty: BOOT: cdrom:\\GAME.EXE;1 entry 0x80010000" in p.err.splitlines(), "boot line", p)
        with open("ram.bin", "rb") as f:
            ram = f.read()
        expect(ram[0x10000:0x10008] == struct.pack("<II", 0x1000FFFF, NOP), "text loaded at 0x80010000", p)
    elif case == "fast_boot_skip":
        disc = make_iso(g, {"README.TXT": b"nothing to boot\n"})
        p = run(args, ["--disc", disc, "--fast-boot", "--dump-hle-ring"])
        expect_clean_run(p, "tty: BOOT: no SYSTEM.CNF and no PSX.EXE")
        expect(any(l.endswith("route=2") for l in p.out.splitlines()), "shell entry skipped", p)
    elif case == "bios_hle_route":
        # The idle BIOS delivers VBlank events through B0 DeliverEvent: the host carries it out.
        disc = make_iso(g, {"README.TXT": b"nothing to boot\n"})
        p = run(args, ["--disc", disc, "--bios-hle", "--dump-hle-ring"])
        expect_clean_run(p, "tty: BOOT: no SYSTEM.CNF and no PSX.EXE")
        expect("hle vec=0xB0 fn=0x07 route=1" in p.out.splitlines(), "DeliverEvent by the host", p)
        p = run(args, ["--disc", disc, "--dump-hle-ring"])
        expect("hle vec=0xB0 fn=0x07 route=1" not in p.out.splitlines(), "compiled without --bios-hle", p)
    elif case == "demo_boot_modes":
        # The demo disc boots the same with the plain BIOS, the boot skip and the kernel-call tier.
        results = {}
        for name, extra in (("plain", []), ("fast", ["--fast-boot"]), ("hle", ["--bios-hle"])):
            png = f"{name}.png"
            p = run(args, ["--disc", args.disc, "--dump-display", png, "--dump-state-digest",
                           "--dump-hle-ring"] + extra, frames=300)
            expect_clean_run(p, "tty: BOOT: cdrom:\\SLUS_000.01;1 entry 0x80010000")
            ring = set(l for l in p.out.splitlines() if l.startswith("hle "))
            digest = [l for l in p.out.splitlines() if l.startswith("state_digest=")]
            expect(len(digest) == 1, "one state digest", p)
            with open(png, "rb") as f:
                results[name] = (digest[0], f.read())
            if name == "fast":
                expect(any(l.endswith("route=2") for l in ring), "shell entry skipped", p)
            if name == "hle":
                for fn in (7, 8, 9, 0xB, 0xC, 0xD):
                    expect(f"hle vec=0xB0 fn=0x{fn:02X} route=1" in ring, f"B0 0x{fn:02X} by the host", p)
                expect("hle vec=0xB0 fn=0x0A route=0" in ring, "WaitEvent stays the BIOS's", p)
                expect(not any("route=0" in l and l.startswith("hle vec=0xB0 fn=0x0") and
                               int(l.split("fn=")[1][:4], 16) in (7, 8, 9, 0xB, 0xC, 0xD) for l in ring),
                       "no event call left to the BIOS", p)
        expect(results["plain"] == results["fast"] == results["hle"], "same digest and picture in every mode")
        # Polls made at once leave what making every pass leaves: the same digest, registers,
        # device digests, picture, call records and count of interpreted instructions, whether
        # the kernel-call tier polls (--bios-hle), only records the polls the BIOS makes
        # (--fast-boot), or the BIOS alone runs them; interpreted too, where the game's part of
        # each pass is interpreted.
        for name, extra, env in (("hle", ["--bios-hle"], {}), ("fast", ["--fast-boot"], {}),
                                 ("plain", [], {}), ("interp", [], {"PSX_FORCE_INTERP": "1"})):
            outputs = []
            for switch in ("1", "0"):
                p = run(args, ["--disc", args.disc, "--dump-display", "poll.png", "--dump-state-digest",
                               "--dump-regs", "--dump-digests", "--dump-hle-ring", "--dump-stats",
                               "--dump-interp-insns"] + extra,
                        frames=300, env=dict(env, PSX_HLE_POLL_SKIP=switch))
                expect(p.code == 0, f"{name}: PSX_HLE_POLL_SKIP={switch} runs", p)
                lines = p.out.splitlines()
                steps = [int(l.split("=")[1]) for l in lines if l.startswith("poll_skip_steps=")]
                expect(len(steps) == 1, f"{name}: one poll_skip_steps line", p)
                made_at_once = switch == "1"
                expect((steps[0] > 0) == made_at_once,
                       f"{name}: polls made at once only with the switch on", p)
                kept = [l for l in lines if not l.startswith("poll_skip_")]
                with open("poll.png", "rb") as f:
                    outputs.append((kept, f.read()))
            expect(outputs[0] == outputs[1], f"{name}: polls made at once change nothing")
    elif case == "demo_opengl_same_frames":
        # 300 frames of the demo drawn by OpenGL at 1x beside the software rasteriser (dual
        # raster), and by OpenGL alone against a software run. GL covers triangles by its own
        # sample rule, so words may differ only on the edges of what was drawn: every differing
        # pixel sits on a colour boundary of the software frame; everything else (the text and
        # sprite overlay, fills, uploads, the movie picture, triangle interiors) is the same word.
        gl_env = {"SDL_VIDEODRIVER": "offscreen", "LIBGL_ALWAYS_SOFTWARE": "1", "LP_NUM_THREADS": "2"}
        gl = ["--renderer", "opengl", "--no-dither"]
        p = Run([args.psxcore, "--bios", args.bios, "--frames", "300", "--disc", args.disc] + gl +
                ["--gl-dual", "--gl-vram-diff"], os.getcwd(), env=gl_env, timeout=120)
        expect(p.code == 0, "dual-raster run ends normally", p)
        diff = [l for l in p.out.splitlines() if l.startswith("vram_diff mismatches=")]
        expect(len(diff) == 1, "one vram_diff line", p)
        dual_count = int(diff[0].split()[1].split("=")[1])
        words = {}
        for name, extra, env in (("gl", gl, gl_env), ("sw", [], {})):
            p = Run([args.psxcore, "--bios", args.bios, "--frames", "300", "--disc", args.disc] + extra +
                    ["--dump-vram-words", f"{name}.bin"], os.getcwd(), env=env, timeout=120)
            expect(p.code == 0, f"{name} run ends normally", p)
            with open(f"{name}.bin", "rb") as f:
                words[name] = struct.unpack("<524288H", f.read())
        g, s = words["gl"], words["sw"]

        def at(a, x, y):
            return a[(y & 511) * 1024 + (x & 1023)]

        differing = [i for i in range(524288) if g[i] != s[i]]
        expect(len(differing) > 0 and dual_count > 0, "the demo draws triangles whose edges differ")
        expect(len(differing) < 524288 // 100, f"edge differences stay few ({len(differing)})")
        for i in differing:
            x, y = i % 1024, i // 1024
            edge = any(at(s, x + dx, y + dy) != s[i] for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            expect(edge, f"({x}, {y}) differs (GL 0x{g[i]:04X}, software 0x{s[i]:04X}) off an edge")
    elif case == "kernel_calls":
        with open(args.exe, "rb") as f:
            exe = f.read()
        cnf = b"BOOT = cdrom:\\CALLS.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
        disc = make_iso(g, {"SYSTEM.CNF": cnf, "CALLS.EXE": exe, "DATA.BIN": bytes(i & 0xFF for i in range(4096))})
        # Each drive command sequence takes a few frames.
        p = run(args, ["--disc", disc], frames=200)
        expect(p.code == 0 and p.crash is None, "clean run", p)
        got = [l for l in p.err.splitlines() if l.startswith("tty: CALLS:")]
        want = [
            "tty: CALLS: strlen 5 strcmp 1 pad [  -42] [ab  ] [0000BEEF] str z",
            "tty: CALLS: event f1000000 before 0 after 1 again 0",
            "tty: CALLS: outside close 1 enable 1 test 0 word 12345678",
            "tty: CALLS: thread ff000001 switched 1 shared 42 bad 0",
            "tty: CALLS: file 0 read 16 first f8 last 07 missing -1",
            "tty: CALLS: done",
        ]
        expect(got == want, f"BIOS call results {got}", p)
    elif case == "large_exe_double_speed":
        # 900 KiB: the header and 449 text sectors. At double speed the text takes 180 frames and
        # the six single-sector reads before it about 2.8 frames each; at normal speed it would
        # need about 400.
        cnf = b"BOOT = cdrom:\\BIG.EXE;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n"
        code = [0x1000FFFF, NOP] + [i | 0x24000000 for i in range(449 * 512 - 2)]
        big = exe_image(code=code)
        expect(len(big) == 921600, "a 921,600-byte EXE")
        disc = make_iso(g, {"SYSTEM.CNF": cnf, "BIG.EXE": big})
        p = run(args, ["--disc", disc, "--dump-ram", "ram.bin"], frames=210)
        expect_clean_run(p, "tty: BOOT: cdrom:\\BIG.EXE;1 entry 0x80010000")
        with open("ram.bin", "rb") as f:
            ram = f.read()
        expect(ram[0x10000:0x10000 + len(big) - 2048] == big[2048:], "the whole text loaded", p)
    elif case == "pad_calls":
        # Cross held from VBlank 150 to 179 (the script's halfword is active-low, first byte low):
        # PAD_dr gives pad 1's bytes reversed in the low halfword and FFFFh for the absent pad 2.
        with open("cross.pad", "w") as f:
            f.write("150 0xBFFF\n180 0xFFFF\n")
        got, p = program_lines(args, "tty: PAD:", 240, ["--pad-script", "cross.pad"])
        expect(len(got) == 4, f"four PAD lines {got}", p)
        expect(got[0] == "tty: PAD: init refused 0 ok 2 untouched 12345678", f"init line {got[0]}", p)
        frames = [int(l.split()[3]) for l in got[1:]]
        words = [l.split()[-1] for l in got[1:]]
        expect(words == ["FFFFFFFF", "FFFFFFBF", "FFFFFFFF"] and frames[0] == 1, f"button words {got}", p)
        expect(abs(frames[2] - frames[1] - 30) <= 1, f"Cross held for 30 VBlanks {frames}", p)
    elif case == "padbuf_calls":
        # Select held: the first button byte FEh. The first buffer is 4 bytes long: its guard
        # byte keeps the program's 55h; the second pad is absent (status FFh, ID left 00h).
        with open("select.pad", "w") as f:
            f.write("0 0xFFFE\n")
        got, p = program_lines(args, "tty: PADBUF:", 120, ["--pad-script", "select.pad"])
        want = [
            "tty: PADBUF: init 00 00 00 00 guard 55 last 00 guard 55",
            "tty: PADBUF: read 00 41 fe ff guard 55 pad2 ff 00",
            "tty: PADBUF: stopped 55 55",
        ]
        expect(got == want, f"PADBUF lines {got}", p)
    elif case == "irq_calls":
        got, p = program_lines(args, "tty: IRQ:", 200)
        want = [
            "tty: IRQ: timer init 1 mode 058 bad 0 get 0 restart 1 0",
            "tty: IRQ: enable 1 vblank 0 mask 21",
            "tty: IRQ: chain hits 1 second 1 others 1 deq 1 after 1 again 0 bad 0",
            "tty: IRQ: deq first 1 once 1 disable 1",
            "tty: IRQ: others after 1 clear 1 0",
            "tty: IRQ: hook runs 1 r2 1 reset 1 stops 1",
            "tty: IRQ: tables before 0 after 77 b5b 1 c06 1",
            "tty: IRQ: done",
        ]
        expect(got == want, f"IRQ lines {got}", p)
    elif case == "card_calls":
        # The first boot creates and writes the save on a card the runtime made (formatted) in the
        # empty folder; the second, with the kernel-call tier, finds it and reads the same bytes.
        disc = program_disc(args)
        shutil.rmtree("cards", ignore_errors=True)
        runs = []
        for tier in ([], ["--bios-hle"]):
            p = run(args, ["--disc", disc, "--memcard-dir", "cards"] + tier, frames=300)
            expect(p.code == 0 and p.crash is None, f"clean run {tier}", p)
            runs.append(([l for l in p.err.splitlines() if l.startswith("tty: CARD:")], p))
        common = [
            "tty: CARD: read 8192 same 1 end -1 16 odd -1 16 close 0",
            "tty: CARD: again -1 11 other -1 13",
            "tty: CARD: list BASLUS-00001TEST attr 50 size 8192 sector 64 next 0",
            "tty: CARD: match 1 end 0",
            "tty: CARD: scratch 1 erased 1 gone 1 again 0",
            "tty: CARD: sector0 1 MC status 1 event 1 bad 0",
            "tty: CARD: done",
        ]
        first, p = runs[0]
        expect(first == ["tty: CARD: created fd 0 missing 2 wrote 8192"] + common, f"first boot {first}", p)
        second, p = runs[1]
        expect(second == ["tty: CARD: found fd 0 size 8192"] + common, f"second boot {second}", p)
        with open("card.script", "w") as f:
            f.write("summary cards/card1.mcd\n")
        out = subprocess.run([args.sio_probe, "card.script"], check=True, capture_output=True, text=True).stdout
        expect(out.strip() == "summary valid=1 used=1 blocks=100000000000000", f"card summary {out!r}")
        with open("cards/card1.mcd", "rb") as f:
            card = f.read()
        frame = card[128:256]
        expect(frame[0x0A:0x1B] == b"BASLUS-00001TEST\0" and frame[8:10] == b"\xff\xff", "directory frame 1")
        for f in range(16):
            x = 0
            for b in card[f * 128:(f + 1) * 128]:
                x ^= b
            expect(x == 0, f"directory frame {f} checksum")
        want = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(8192))
        expect(card[64 * 128:128 * 128] == want, "the save's bytes in block 1")
        # A damaged directory: the save claims three blocks but its chain holds one. The file's
        # size is cut to its chain (lseek from the end shows it).
        damaged = bytearray(card)
        struct.pack_into("<I", damaged, 128 + 4, 3 * 8192)
        x = 0
        for b in damaged[128:255]:
            x ^= b
        damaged[255] = x
        with open("cards/card1.mcd", "wb") as f:
            f.write(damaged)
        p = run(args, ["--disc", disc, "--memcard-dir", "cards"], frames=300)
        third = [l for l in p.err.splitlines() if l.startswith("tty: CARD:")]
        expect(third[:2] == ["tty: CARD: found fd 0 size 8192", common[0]], f"damaged directory {third}", p)
    elif case == "bad_options":
        # Command-line and pad-script mistakes stop before the run with exit code 2.
        with open("bad.pad", "w") as f:
            f.write("# frame buttons\n0 0xFFFF\n10 0x1FFFF\n")
        with open("good.pad", "w") as f:
            f.write("# frame buttons\n\n0 0xFFFF\n30 65527\n")
        for extra, message in (
            (["--pad-script", "bad.pad"], 'bad.pad:3: expected "frame buttons"'),
            (["--pad-script", "missing.pad"], "cannot read pad script missing.pad"),
            (["--disc"], "missing value for --disc"),
            (["--memcard-dir"], "missing value for --memcard-dir"),
        ):
            p = run(args, extra)
            expect(p.code == 2 and message in p.err, f"{extra} refused with {message!r}", p)
        p = run(args, ["--pad-script", "good.pad"], frames=5)
        expect_clean_run(p, "tty: BOOT: no disc")
    elif case == "unreadable_disc":
        # A disc that was given but cannot be read is named with the reason, and nothing runs.
        open("empty.bin", "wb").close()
        with open("hollow.cue", "w") as f:
            f.write('FILE "empty.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        with open("junk.chd", "wb") as f:
            f.write(b"\x07" * 500)
        here = os.getcwd()
        # A named pipe used to block the mount for ever: RUN_LIMIT ends such a run as a failure.
        for name in ("pipe.bin", "pipe.cue"):
            if not os.path.exists(name):
                os.mkfifo(name)
        os.makedirs("folder.iso", exist_ok=True)
        with open("piped.cue", "w") as f:
            f.write('FILE "pipe.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        # Cut at the NUL the name would be named.bin, which is there: the sheet must not mount it.
        with open("named.bin", "wb") as f:
            f.write(b"\0" * 2352 * 20)
        with open("nul.cue", "wb") as f:
            f.write(b'FILE "named.bin\0junk" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        for name, reason in (
            ("missing.cue", "the file does not exist"),
            ("empty.bin", "the file is empty"),
            ("hollow.cue", f"the track file {os.path.join(here, 'empty.bin')} is empty"),
            ("junk.chd", "it is not a CHD image"),
            ("pipe.bin", "it is a named pipe, not a file"),
            ("pipe.cue", "it is a named pipe, not a file"),
            ("/dev/zero", "it is a character device, not a file"),
            ("folder.iso", "it is a directory, not a file"),
            ("piped.cue", f"the track file {os.path.join(here, 'pipe.bin')} is a named pipe, not a file"),
            ("nul.cue", 'the cue sheet names a track file with a NUL byte in its name: '
                        'FILE "named.bin\\x00junk" BINARY'),
        ):
            path = os.path.join(here, name)
            p = run(args, ["--disc", path], frames=5)
            line = f"psxcore: cannot mount the disc image {path}: {reason}"
            expect(p.code == 1 and line in p.err.splitlines(), f"{name}: {line!r}, exit 1", p)
            expect("tty: BOOT: no disc" not in p.err, f"{name}: no boot without the disc", p)
    elif case == "damaged_chd":
        # A hunk that does not decompress, or decompresses to data its CRC does not match: the
        # boot reads zeros in its place, so the run names the damage and fails.
        disc = program_disc(args)
        subprocess.run(["chdman", "createcd", "-f", "-i", disc, "-o", "disc.chd"], check=True,
                       capture_output=True)
        whole = os.path.abspath("disc.chd")
        p = run(args, ["--disc", whole], frames=60)
        expect(p.code == 0 and "cannot read the disc image" not in p.err, "the whole CHD boots", p)
        for kind, why in (("data", "does not decompress"), ("crc", "does not match its checksum")):
            damaged = os.path.abspath(f"damaged_{kind}.chd")
            # The volume descriptor's sector: the first one the boot reads.
            hunk = subprocess.run([args.chd_damage, whole, damaged, "16", kind], check=True,
                                  capture_output=True, text=True).stdout.strip()
            p = run(args, ["--disc", damaged], frames=60)
            line = f"psxcore: cannot read the disc image {damaged}: hunk {hunk} {why}"
            expect(p.code == 1 and line in p.err.splitlines(), f"{kind}: {line!r}, exit 1", p)
    elif case == "no_disc":
        p = run(args, [])
        expect_clean_run(p, "tty: BOOT: no disc")
    else:
        expect(False, f"unknown case {case}")
    print("ok", case)


if __name__ == "__main__":
    main()
