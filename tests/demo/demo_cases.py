#!/usr/bin/env python3
"""The demo's end-to-end cases: its encoders held against the runtime's decoders, its EXE and
disc images, and (when psxcore can boot discs) the demo booted by the bundled BIOS."""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import demo_save  # noqa: E402
from psxcore_run import Run  # noqa: E402


def fail(message, p=None):
    print("FAIL:", message)
    if p is not None:
        print(p.describe(tail=3000))
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def assets(args):
    """The build's tool writes the sources next to its outputs, here in the working folder."""
    subprocess.run([sys.executable, "-B", args.assets, "picture", "PICTURE.MDC", "--rgb", "PICTURE.RGB"],
                   check=True)
    subprocess.run([sys.executable, "-B", args.assets, "sample", "SAMPLE.VAG", "--pcm", "SAMPLE.PCM"],
                   check=True)
    for name in ("PICTURE.MDC", "SAMPLE.VAG"):
        if read(name) != read(os.path.join(args.demo_dir, name)):
            fail(f"{name} made here differs from the build's")


def psnr(err_sum, count, peak):
    return 99.0 if err_sum == 0 else 10 * math.log10(peak * peak / (err_sum / count))


def case_assets_mdec(args):
    assets(args)
    subprocess.run([sys.executable, "-B", args.assets, "mdec-script", "PICTURE.MDC", "decode.txt"],
                   check=True)
    p = Run([args.mdec_probe, "decode.txt", "decoded.bin"], os.getcwd(), timeout=30)
    if p.code != 0:
        fail("mdec-probe failed", p)
    w, h = struct.unpack_from("<HH", read("PICTURE.MDC"), 4)
    out = read("decoded.bin")
    rgb = read("PICTURE.RGB")
    if len(out) != w * h * 2:
        fail(f"decoded {len(out)} bytes, expected {w * h * 2}")
    # 15-bit macroblocks of 16x16 in row order, compared with the 8-bit source.
    err = 0
    per_mb = w // 16
    for mb in range(len(out) // 512):
        mx, my = (mb % per_mb) * 16, (mb // per_mb) * 16
        for y in range(16):
            for x in range(16):
                v = struct.unpack_from("<H", out, mb * 512 + (y * 16 + x) * 2)[0]
                o = ((my + y) * w + mx + x) * 3
                for c in range(3):
                    err += (rgb[o + c] - ((v >> (5 * c)) & 31) * 255 / 31) ** 2
    q = psnr(err, w * h * 3, 255)
    print(f"picture PSNR {q:.1f} dB")
    if q < 25:
        fail(f"the decoded picture is too far from its source: {q:.1f} dB")


def case_assets_adpcm(args):
    assets(args)
    subprocess.run([args.adpcm_decode, "SAMPLE.VAG", "decoded.pcm"], check=True)
    src = struct.unpack("<%dh" % (len(read("SAMPLE.PCM")) // 2), read("SAMPLE.PCM"))
    dec = struct.unpack("<%dh" % (len(read("decoded.pcm")) // 2), read("decoded.pcm"))
    if len(src) != len(dec):
        fail(f"decoded {len(dec)} samples, expected {len(src)}")
    err = sum((a - b) ** 2 for a, b in zip(src, dec))
    sig = sum(a * a for a in src)
    snr = 10 * math.log10(sig / max(err, 1))
    print(f"sample SNR {snr:.1f} dB")
    if snr < 30:
        fail(f"the decoded sample is too far from its source: {snr:.1f} dB")
    vag = read("SAMPLE.VAG")
    flags = [vag[i + 1] for i in range(0, len(vag), 16)]
    if flags[0] != 4 or flags[-1] != 3 or any(flags[1:-1]):
        fail(f"loop flags {flags}: expected loop start first, loop end with repeat last")


def case_exe(args):
    exe = read(os.path.join(args.demo_dir, "disc", "SLUS_000.01"))
    magic, entry, gp, load, size = struct.unpack_from("<8s8xIIII", exe, 0)
    bss, bss_size = struct.unpack_from("<II", exe, 0x28)
    if magic != b"PS-X EXE" or load != 0x80010000 or entry != 0x80010000 or gp != 0:
        fail(f"header: magic {magic!r} entry {entry:#x} gp {gp:#x} load {load:#x}")
    if size % 2048 or len(exe) != 2048 + size:
        fail(f"text size {size} in a file of {len(exe)} bytes")
    if bss != load + size or bss_size == 0 or bss + bss_size > 0x800F0000:
        fail(f"BSS at {bss:#x} size {bss_size:#x}: not right after the text")
    state = open(os.path.join(args.demo_dir, "demo_state.txt")).read().split()
    if state != ["demo_state", "0x800F0000", "256"]:
        fail(f"demo_state.txt says {state}")
    cnf = read(os.path.join(args.demo_dir, "disc", "SYSTEM.CNF")).decode()
    if "BOOT = cdrom:\\SLUS_000.01;1" not in cnf.splitlines():
        fail("SYSTEM.CNF has no BOOT line for SLUS_000.01")


def case_disc_images(args):
    d = args.demo_dir
    iso = read(os.path.join(d, "demo.iso"))
    raw = read(os.path.join(d, "demo.bin"))
    if len(raw) != len(iso) // 2048 * 2352:
        fail(f"demo.bin holds {len(raw)} bytes for {len(iso) // 2048} sectors")
    for lba in range(len(iso) // 2048):
        s = raw[lba * 2352:(lba + 1) * 2352]
        if s[0:12] != b"\0" + b"\xff" * 10 + b"\0" or s[15] != 2:
            fail(f"sector {lba}: no sync or not Mode 2")
        if s[24:24 + 2048] != iso[lba * 2048:(lba + 1) * 2048]:
            fail(f"sector {lba}: user data differs from the ISO")
    seen = {}
    for name in ("demo.cue", "demo.iso", "demo.chd"):
        p = Run([args.disc_probe, os.path.join(d, name)], os.getcwd(), timeout=30)
        if p.code != 0:
            fail(f"disc-probe {name}", p)
        lines = [l for l in p.out.splitlines() if l.startswith(("volume id", "sectors", "toc"))]
        seen[name] = lines
    if not (seen["demo.cue"] == seen["demo.iso"] == seen["demo.chd"]) or not seen["demo.cue"]:
        fail(f"the three images differ: {seen}")
    if "volume id: FENWARP_DEMO" not in seen["demo.cue"]:
        fail(f"volume id: {seen['demo.cue']}")


# --- booting the demo (needs psxcore with --disc and the bundled BIOS) ---------------------

def boot(args, disc, frames=300, extra=(), env=None):
    cmd = [args.psxcore, "--bios", args.bios, "--disc", disc, "--frames", str(frames)] + list(extra)
    p = Run(cmd, os.getcwd(), env=env, timeout=55)
    if p.code != 0 or p.crash is not None:
        fail(" ".join(cmd), p)
    return p


def check_frame_budget(p, frames_total=263):
    """The demo reports its busiest frame (in scanlines); under half a frame keeps the compiled
    and interpreted runs on the same VBlanks. Returns the lines used."""
    lines = [l for l in p.err.splitlines() if l.startswith("tty: DEMO: busiest frame ")]
    if not lines:
        fail("the demo did not report its busiest frame", p)
    used = int(lines[0].split()[-2])
    print(f"busiest frame: {used} lines")
    if used * 2 >= frames_total:
        fail(f"the busiest frame took {used} of {frames_total} lines")
    return used


def digest_of(p):
    for line in p.out.splitlines():
        if line.startswith("state_digest=") and len(line) == 13 + 64:
            return line[13:]
    fail("no state digest in the output", p)


def compare_reference(picture, reference):
    if not os.path.exists(reference):
        fail(f"no reference picture {reference}; review {os.path.abspath(picture)} and keep it")
    if read(picture) != read(reference):
        fail(f"{picture} differs from the reviewed {reference}")


def case_boot_formats(args):
    d = args.demo_dir
    shots = []
    for name in ("demo.cue", "demo.iso", "demo.chd"):
        shot = f"{name}.png"
        p = boot(args, os.path.join(d, name), extra=["--dump-display", shot])
        if "tty: DEMO: picture" not in p.err:
            fail(f"{name}: the demo did not reach its frame loop", p)
        check_frame_budget(p)
        shots.append(read(shot))
    if not (shots[0] == shots[1] == shots[2]):
        fail("the three disc images give different pictures")
    compare_reference("demo.cue.png", os.path.join(HERE, "demo_frame300.png"))


def save_once(args):
    """Boots the demo with an empty card folder and presses Start: returns the value it saved,
    which card1.mcd's save file holds."""
    os.makedirs("cards", exist_ok=True)
    for f in os.listdir("cards"):
        os.remove(os.path.join("cards", f))
    with open("pads.txt", "w") as f:
        # Cross on VBlank 90 (colour 1), then Start on VBlank 100: the save holds colour 1.
        f.write("0 0xFFFF\n90 0xBFFF\n92 0xFFFF\n100 0xFFF7\n104 0xFFFF\n")
    p = boot(args, os.path.join(args.demo_dir, "demo.cue"), frames=200,
             extra=["--pad-script", "pads.txt", "--memcard-dir", "cards"])
    if "tty: DEMO: saved" not in p.err:
        fail("the demo did not save", p)
    check_frame_budget(p)
    saved = [l for l in p.err.splitlines() if l.startswith("tty: DEMO: saved")][0].split()[-1]
    value = demo_save.saved_value(read(os.path.join("cards", "card1.mcd")))
    if value is None or f"{value:08x}" != saved:
        fail(f"card1.mcd's save file does not hold the save {saved}")
    return saved


def case_save_and_load(args):
    d = args.demo_dir
    saved = save_once(args)
    p = boot(args, os.path.join(d, "demo.cue"), frames=300,
             extra=["--memcard-dir", "cards", "--dump-state-digest", "--dump-display", "load.png"])
    if f"tty: DEMO: loaded save {saved}" not in p.err:
        fail("the second run did not read the save back", p)
    compare_reference("load.png", os.path.join(HERE, "demo_loaded_save.png"))


STATE_ADDR = 0xF0000  # demo_state, physical (guest/demo/demo.ld)


def case_card_manager(args):
    # The card manager (launcher-probe's script over the cards) lists the demo's save with its
    # title, region, game and icon, copies it to the other card and deletes it from the first.
    save_once(args)
    card1, card2 = (os.path.abspath(os.path.join("cards", n)) for n in ("card1.mcd", "card2.mcd"))
    script = "open\nviews\ndrag 0 0 1 1\nselect 0 0\ndo request-delete 0\ndo delete-confirm\n" \
             "views\n"
    done = subprocess.run([args.launcher_probe, "--setting", "memcard_path[0]=" + card1,
                           "--setting", "memcard_path[1]=" + card2, "cards"], input=script,
                          capture_output=True, text=True, timeout=60)
    out = done.stdout.splitlines()
    listed = ("file=BASLUS-00001DEMO title=FENWARP DEMO region=America game=SLUS-00001 "
              "size=8192 blocks=1 frames=1")
    first = [l for l in out if l.startswith("save 0 0 ")]
    if done.returncode != 0 or not first or listed not in first[0]:
        fail("the card manager does not list the demo's save:\n" + done.stdout + done.stderr)
    views = [i for i, l in enumerate(out) if l.startswith("slot 0 ")]
    after = out[views[-1]:]
    if not any(l.startswith("save 1 0 ") and listed in l for l in after) or \
            any(l.startswith("save 0 ") for l in after):
        fail("the save was not copied to card 2 and deleted from card 1:\n" + done.stdout)


def case_pad_controls(args):
    """Left for 60 VBlanks (Down too for the last 30), then Cross: the state read from RAM."""
    with open("pads.txt", "w") as f:
        f.write("0 0xFFFF\n100 0xFF7F\n130 0xFF3F\n160 0xFFFF\n200 0xBFFF\n202 0xFFFF\n")
    boot(args, os.path.join(args.demo_dir, "demo.cue"),
         extra=["--pad-script", "pads.txt", "--dump-ram", "ram.bin"])
    magic, frame, angle_x, angle_y, colour, buttons = struct.unpack_from("<6I", read("ram.bin"),
                                                                         STATE_ADDR)
    if magic != 0x4F4D4544 or frame < 150:
        fail(f"no running demo state in RAM (magic {magic:#x}, frame {frame})")
    want = (2 * 30, (frame - 3 * 60) & 0xFF, 1, 0)
    got = (angle_x, angle_y, colour, buttons)
    if got != want:
        fail(f"angle x, angle y, colour, buttons: {got}, expected {want}")


def case_interp_same(args):
    disc = os.path.join(args.demo_dir, "demo.cue")
    a = boot(args, disc, extra=["--dump-display", "compiled.png", "--dump-state-digest"])
    b = boot(args, disc, extra=["--dump-display", "interp.png", "--dump-state-digest"],
             env={"PSX_FORCE_INTERP": "1"})
    compiled_lines = check_frame_budget(a)
    interp_lines = check_frame_budget(b)
    if "fenwarp: text image guard armed" not in a.out:
        fail("the demo's text was not recognised as the compiled game", a)
    # The same frames in fewer scanlines: the compiled game unit ran, not the interpreter.
    if compiled_lines >= interp_lines:
        fail(f"compiled frames took {compiled_lines} lines, interpreted {interp_lines}")
    if read("compiled.png") != read("interp.png"):
        fail("compiled and interpreted runs show different pictures")
    if digest_of(a) != digest_of(b):
        fail("compiled and interpreted runs end in different demo states")


def case_other_program(args):
    """A program of our own at the demo's load address: it runs interpreted, stores a marker."""
    code = [0x3C088001, 0x3509F000, 0x240A1234, 0xAD2A0000, 0x1000FFFF, 0x00000000]
    # lui t0,0x8001; ori t1,t0,0xF000; li t2,0x1234; sw t2,0(t1); b .; nop
    text = b"".join(struct.pack("<I", w) for w in code)
    text += b"\0" * (-len(text) % 2048)
    head = bytearray(2048)
    head[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", head, 0x10, 0x80010000, 0, 0x80010000, len(text))
    root = "other_root"
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    with open(os.path.join(root, "SYSTEM.CNF"), "w") as f:
        f.write("BOOT = cdrom:\\SLUS_000.01;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFF00\n")
    with open(os.path.join(root, "SLUS_000.01"), "wb") as f:
        f.write(bytes(head) + text)
    subprocess.run([args.genisoimage, "-quiet", "-V", "FENWARP_DEMO", "-o", "other.iso", root],
                   check=True)
    p = boot(args, "other.iso", frames=120, extra=["--dump-ram", "ram.bin"])
    if "is not the compiled game; it runs interpreted" not in p.out:
        fail("the other program was not refused by the game unit", p)
    ram = read("ram.bin")
    if struct.unpack_from("<I", ram, 0x1F000)[0] != 0x1234:
        fail("the other program did not run")


CASES = {
    "assets_mdec": case_assets_mdec,
    "assets_adpcm": case_assets_adpcm,
    "exe": case_exe,
    "disc_images": case_disc_images,
    "boot_formats": case_boot_formats,
    "save_and_load": case_save_and_load,
    "card_manager": case_card_manager,
    "pad_controls": case_pad_controls,
    "interp_same": case_interp_same,
    "other_program": case_other_program,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ap.add_argument("--demo-dir", required=True)
    ap.add_argument("--assets", required=True)
    ap.add_argument("--mdec-probe")
    ap.add_argument("--adpcm-decode")
    ap.add_argument("--disc-probe")
    ap.add_argument("--psxcore")
    ap.add_argument("--bios")
    ap.add_argument("--genisoimage")
    ap.add_argument("--launcher-probe")
    args = ap.parse_args()
    CASES[args.case](args)
    print("ok")


if __name__ == "__main__":
    main()
