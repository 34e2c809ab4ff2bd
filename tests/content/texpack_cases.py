#!/usr/bin/env python3
"""texpack-probe and modrt end to end on texture packs made in the current (fresh) folder: the
install verdicts as the tool prints them and as a mod commit reports them, the image gate, names
and hashes, and pack creation."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

DISC_SECTORS = 1000
NAME = "texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15"


def fail(message, out=""):
    print("FAIL:", message)
    print(out)
    sys.exit(1)


def run(tool, *argv):
    p = subprocess.run([tool] + list(argv), capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height):
    raw = b"".join(b"\0" + b"\x10\x20\x30\xff" * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_pack(folder, width, height):
    shutil.rmtree(folder, ignore_errors=True)
    pack = os.path.abspath(os.path.join(folder, "abcd_123.45"))
    write(os.path.join(pack, "replacements", NAME + ".png"), png(width, height))
    return pack


def expect_lines(out, wanted, what):
    lines = out.splitlines()
    for want in wanted:
        if want not in lines:
            fail("%s: %s" % (what, want), out)


def validate_cases(probe):
    pack = make_pack("good", 512, 128)
    for picked in (pack, os.path.join(pack, "replacements"), os.path.dirname(pack)):
        code, out, err = run(probe, "validate", picked, "ABCD-12345")
        expect_lines(out, ["result=1",
                           "message=Installed - 1 validated images; target ABCD-12345. Asset "
                           "coverage depends on the pack.",
                           "resolved=" + pack], "validate " + picked)
    code, out, err = run(probe, "validate", pack, "ABCD-12345", "--resolved-size", "10")
    expect_lines(out, ["result=0", "message=Not installed - Selected path is too long.",
                       "resolved="], "short resolved buffer")
    bad = make_pack("bad", 512, 96)
    code, out, err = run(probe, "validate", bad, "ABCD-12345")
    expect_lines(out, ["result=0", "message=Not installed - Replacement image has an incompatible "
                       "scale: " + NAME + ".png"], "wrong scale")
    code, out, err = run(probe, "validate", os.path.abspath("nowhere"), "ABCD-12345")
    expect_lines(out, ["message=No texture pack installed - selected folder is missing."],
                 "missing folder")
    return pack, bad


def modrt_cases(modrt, good, bad):
    manifest_src = os.path.join(os.environ["FENWARP_SOURCE_DIR"], "runtime", "mod_runtime",
                                "bundled", "psx.enhancement.hd-textures", "manifest.toml")
    with open(manifest_src) as f:
        manifest = f.read()
    manifest = manifest.replace('format = "folder"\n',
                                'format = "folder"\ntexture_game_id = "ABCD-12345"\n')
    # The commit fingerprints the disc before it checks the packs: a blank image will do.
    disc = os.path.abspath("blank.iso")
    with open(disc, "wb") as f:
        f.truncate(DISC_SECTORS * 2048)
    for pack, code_wanted in ((bad, 1), (good, 0)):
        root = os.path.abspath("mods_" + str(code_wanted))
        shutil.rmtree(root, ignore_errors=True)
        write(os.path.join(root, "installed", "psx.enhancement.hd-textures", "1.0.0",
                           "manifest.toml"), manifest.encode())
        state = ('format_version = 2\n[[package]]\nid = "psx.enhancement.hd-textures"\n'
                 'enabled = true\n[[feature]]\npackage_id = "psx.enhancement.hd-textures"\n'
                 'id = "hd-textures"\nenabled = true\n[feature.values]\nreplacements = "true"\n'
                 '[feature.resources]\npack = "%s"\n' % pack)
        write(os.path.join(root, "state.toml"), state.encode())
        code, out, err = run(modrt, root, "ABCD-12345", disc, "report")
        if code != code_wanted:
            fail("modrt exit %d on %s" % (code, pack), out + err)
        if code_wanted == 1:
            want = ("fenwarp: cannot launch with selected mods: Not installed - Replacement image "
                    "has an incompatible scale: " + NAME + ".png")
            if err.splitlines()[-1:] != [want]:
                fail("modrt refusal", err)


def image_cases(probe):
    write("one.bin", b"\x42")
    header = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4096, 4096, 8, 6, 0, 0, 0))
    write("header.png", header)
    for argv, want in ((["one.bin"], "probe error: texture image must be PNG, JPEG, or WebP"),
                       (["header.png"], "probe ok 4096x4096 format=0"),
                       (["header.png", "67108863"],
                        "probe error: texture image exceeds decoded RGBA budget (maximum 64 MiB)")):
        code, out, err = run(probe, "image", *argv)
        expect_lines(out, [want], "image " + " ".join(argv))
    write("real.png", png(64, 32))
    code, out, err = run(probe, "image", "real.png", "--decode")
    expect_lines(out, ["probe ok 64x32 format=0", "decode ok 64x32 bytes=8192"], "decode")


def name_and_open_cases(probe):
    code, out, err = run(probe, "name", NAME.replace("AB", "ab") + ".webp", NAME + "-1")
    if out.splitlines() != [NAME, "invalid"]:
        fail("names", out)
    code, out, err = run(probe, "hash-words", "0")
    if out.strip() != "2D06800538D394C2":
        fail("hash-words", out)
    code, out, err = run(probe, "hash-rect", "1020", "496", "4", "16")
    if out.strip() != "093C29F27ECFCF21":
        fail("hash-rect", out)
    root = os.path.abspath("openroot")
    write(os.path.join(root, "Replacements",
                       "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png"), b"x")
    write(os.path.join(root, "config.yaml"), b"MaxVRAMWriteSplits: 2\n")
    code, out, err = run(probe, "open", os.path.join(root, "Replacements"))
    expect_lines(out, ["root=" + root, "replacements=1 ambiguous=0 ignored=0", "diagnostic=",
                       "MaxVRAMWriteSplits=2", "ReducePaletteRange=1",
                       "rect_hash_capacity=256 snapshot_budget=67108864 decode_budget=67108864"],
                 "open")
    code, out, err = run(probe, "open", os.path.join(root, "config.yaml"))
    if code != 1 or out.strip() != "error: texture pack root is not a directory":
        fail("open a file", out)


ZERO64 = "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png"
DUMP_P4 = "texupload-P4-093C29F27ECFCF21-3325230E1F285505-4x16-0-0-16x16-P0-0.png"


def run_script(probe, root, lines):
    with open(root + ".script", "w") as f:
        f.write("\n".join(lines) + "\n")
    return run(probe, "run", root, root + ".script")


def pack_root(name, files, config=None):
    root = os.path.abspath(name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for file_name, data in files.items():
        write(os.path.join(root, "replacements", file_name), data)
    if config is not None:
        write(os.path.join(root, "config.yaml"), config.encode())
    return root


def run_cases(probe):
    root = pack_root("p1", {ZERO64: png(64, 64)}, "MaxVRAMWriteSplits: 2\n")
    match = "match 0 0 2 0 63 0 63 0 0"
    code, out, err = run_script(probe, root, ["upload 0 0 64 64", match, "upload 24 24 16 16",
                                              "uploads", match])
    expect_lines(out, ["uploads: (0,0,64,24,1) (0,40,64,24,1) (0,24,24,16,1) (40,24,24,16,1) "
                       "(24,24,16,16,0)", "match -> 1 count=4",
                       "  part entry=1 kind=0 st=0 origin=0,0 region=64x64 at=40,24 24x16"],
                 "tracking")
    root = pack_root("p3", {ZERO64: png(128, 128),
                            "texupload-C16-B2987A9D949E807C-16x16-0-0-16x16.png": b""})
    code, out, err = run_script(probe, root, ["decode 1", "decode 2", "decode 0"])
    expect_lines(out, ["decode 1 -> 1", "acquired 128x128 stride=512", "decode 2 -> -1",
                       "decode 0 -> -1"], "decoding")
    code, out, err = run_script(probe, root, ["preload 536870912 4"])
    expect_lines(out, ["preload -> 0 candidates=2 resident=1 over=0 notloaded=1 errors=0 "
                       "bytes=65536"], "preload")

    root = pack_root("r", {})
    draw = "dump 0 0 0 0 15 0 15 0 480"
    script = ["upload 0 0 4 16", draw, draw, "flush", draw + " semi"]
    code, out, err = run_script(probe, root, script)
    if out.splitlines() != ["upload 0 0 4 16 -> 1", "dump -> 1", "dump -> 0", "flush -> 1",
                            "dump -> 1"]:
        fail("dump script", out + err)
    dumps = os.path.join(root, "dumps")
    if sorted(os.listdir(dumps)) != [DUMP_P4, "texupload-ST" + DUMP_P4[len("texupload-"):]]:
        fail("dump names", str(os.listdir(dumps)))
    before = {n: os.stat(os.path.join(dumps, n)).st_mtime_ns for n in os.listdir(dumps)}
    run_script(probe, root, script)
    after = {n: os.stat(os.path.join(dumps, n)).st_mtime_ns for n in os.listdir(dumps)}
    if before != after:
        fail("dumps rewritten", str(after))

    root = pack_root("blocked", {})
    write(os.path.join(root, "dumps"), b"in the way")
    code, out, err = run_script(probe, root, ["upload 0 0 4 16", draw, "flush", draw + " semi"])
    lines = out.splitlines()
    if not lines[2].startswith("flush -> -1 cannot create texture dump directory: ") or \
            lines[3] != "dump -> -1 error=" + lines[2][len("flush -> -1 "):]:
        fail("blocked dumps", out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--modrt", required=True)
    args = ap.parse_args()
    good, bad = validate_cases(args.probe)
    modrt_cases(args.modrt, good, bad)
    image_cases(args.probe)
    name_and_open_cases(args.probe)
    run_cases(args.probe)
    print("PASS")


if __name__ == "__main__":
    main()
