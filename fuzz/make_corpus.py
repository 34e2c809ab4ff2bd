#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/: a handful of small valid
and near-valid inputs each. Text seeds are written here and the disc images come from genisoimage
and chdman; run it again after changing a seed; these files are committed.

The save-state seeds are not committed: their header names the build's code generator, so the
fuzz build writes them (--savestate-only) from the blob the built fuzz_savestate writes of its
own console (FENWARP_FUZZ_SEED_OUT) into its build folder, whenever that target is built."""

import argparse
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

GAME_TOML = b"""[game]
name = "m"
exe = "a.exe"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFF00"

[recompiler]
seeds = "s"
"""

GAME_TOML_FULL = GAME_TOML + b"""
[video]
aspect_ratio = "16:9"

[widescreen]
full_2d = true

[widescreen.cull]
bgez_sites = ["0x80010008"]
screen_x_sites = ["0x80010034", "0x8001003C"]

[[widescreen.cull.keep]]
address = "0x80010054"
expected = "0x0080102A"
result = 1

[[mod_immediate.sites]]
address = "0x80010018"
expected = "0x24030005"
group = 3
values = [9]

[[draw_distance.clamp]]
address = "0x80010020"
expected = "0x24820000"
reg = 4
max = 4096
"""

SETTINGS = b"""[video]
renderer = "opengl"
window_width = 1280
fullscreen = true
vsync = "on"
aspect_ratio = "16:9"

[hotkeys]
fast_forward_speed = 2.0
fast_forward_mode = "toggle"

[disc]
selected = 0

[netplay]
player_name = "p"

[wobbin_timing]
mode = "Medium"
extra_early = 6

[memcard]
card1 = "cards/a.mcd"
enable2 = 0
"""

MANIFEST = b"""format_version = 13
id = "fuzz.example.mod"
version = "1.0.0"
name = "Example"
author = "Fuzz"
description = "A seed."

[[target]]
game_id = "*"

[[feature]]
id = "main"
name = "Main"
default_enabled = false

[[feature.option]]
id = "level"
name = "Level"
type = "int"
default = 1
min = 0
max = 3
"""

PFX_FXAA = b"pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n"
PFX_BLOOM = (b"pfx 1\n# two passes\npass bright\nshader builtin:bloom_bright\n"
             b"input u_tex source_down\ninput u_mask mask\nscale 0.25\nformat rgba16f\n"
             b"uniform u_thr 0.55\ngenerated reuse\n"
             b"pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\n"
             b"uniform u_dir 1 0\nblend screen\n")
PFX_FILE = b"pfx 1\npass a\nshader local.glsl\ninput u_tex source\nfilter nearest\n"

XLATE = b"""[[entry]]
src_hex = "4142"
en = "x"
ram_addr = 0x80100000

[[glyph_label]]
addr = 0x80100000
src_hex = "414243"
en = "y"
fr = "z"

[[vram_patch]]
x = 0
y = 0
w = 1
h = 1
src_hex = "1111"
en_hex = "2222"
"""

TEXPACK = b"""# options
MaxVRAMWriteSplits: 2
DumpTexturePages: true
ReducePaletteRange: false
ReplacementScaleLinearFilter: 1
Aliases:
  texupload-C16-620797930AB0991A-64x64-0-0-64x64: other.png
  texupload-C16-620797930AB0991B-64x64-0-0-64x64: |
    block.png
"""

# "Marrow" in full-width letters, as saves title themselves in Shift-JIS.
FULL_WIDTH_TITLE = "\uff2d\uff41\uff52\uff52\uff4f\uff57"

DEBUG_LINES = [
    b'{"id":1,"cmd":"ping"}\n',
    b'{"id":"7","cmd":"peek","addr":"0x80010000","len":16}\n',
    b'{"id":2,"cmd":"fn_dump","seq_lo":1,"seq_hi":99,"addr_lo":"80010000","count":-5}\n',
    b'{"id":-2147483648,"cmd":"no_such_command","count":99999999999}\n',
    b'count\t{"count": 0x7fffffff, "id": 3}\n',
]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def xor_check(frame):
    value = 0
    for b in frame[:127]:
        value ^= b
    frame[127] = value


def formatted_card():
    card = bytearray(128 * 1024)
    card[0:2] = b"MC"
    xor_check(memoryview(card)[0:128])
    for f in range(1, 16):
        d = memoryview(card)[f * 128:(f + 1) * 128]
        d[0] = 0xA0
        d[8:10] = b"\xff\xff"
        xor_check(d)
    for f in range(16, 36):
        d = memoryview(card)[f * 128:(f + 1) * 128]
        d[0:4] = b"\xff\xff\xff\xff"
        d[8:10] = b"\xff\xff"
        xor_check(d)
    card[63 * 128:64 * 128] = card[0:128]
    card[64 * 128:] = b"\xff" * (len(card) - 64 * 128)
    return card


def save_block(title, blocks, index):
    block = bytearray(8192)
    if index == 0:
        block[0:2] = b"SC"
        block[2] = 0x11
        block[3] = blocks
        encoded = title.encode("shift_jis")[:64]
        block[4:4 + len(encoded)] = encoded
        for i in range(16):
            block[0x60 + 2 * i:0x62 + 2 * i] = struct.pack("<H", 0x8000 | i * 0x0421)
        for i in range(128):
            block[0x80 + i] = (i * 17) & 0xFF
    return block


def directory_entry(name, size, state, next_block):
    entry = bytearray(128)
    entry[0] = state
    entry[4:8] = struct.pack("<I", size)
    entry[8:10] = struct.pack("<H", next_block)
    entry[10:10 + len(name)] = name
    xor_check(entry)
    return entry


def card_with_saves(saves):
    """saves: list of (file name, title, block count), laid out from block 1 on."""
    card = formatted_card()
    block = 0
    for name, title, count in saves:
        for i in range(count):
            state = 0x51 if i == 0 else (0x53 if i == count - 1 else 0x52)
            next_block = block + 1 if i < count - 1 else 0xFFFF
            size = count * 8192 if i == 0 else 0
            card[(block + 1) * 128:(block + 2) * 128] = directory_entry(name, size, state,
                                                                          next_block)
            card[(block + 1) * 8192:(block + 2) * 8192] = save_block(title, count, i)
            block += 1
    return card


def single_save(name, title, count):
    entry = directory_entry(name, count * 8192, 0x51, 0xFFFF)
    body = b"".join(save_block(title, count, i) for i in range(count))
    return bytes(entry) + body


def psx_exe(text_size=2048, pc=0x80010000, region=b"Sony Computer Entertainment Inc. for "
            b"North America area"):
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<I", header, 0x10, pc)
    struct.pack_into("<I", header, 0x18, 0x80010000)
    struct.pack_into("<I", header, 0x1C, text_size)
    struct.pack_into("<I", header, 0x30, 0x801FFFF0)
    header[0x4C:0x4C + len(region)] = region
    text = bytearray(text_size)
    # jr ra; nop at the entry, so the text is plain MIPS.
    struct.pack_into("<II", text, 0, 0x03E00008, 0)
    return bytes(header) + bytes(text)


def mod_zip(files, compression=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data in files:
            z.writestr(name, data)
    return out.getvalue()


def text_seeds():
    write("game_toml", "minimal.toml", GAME_TOML)
    write("game_toml", "full.toml", GAME_TOML_FULL)
    write("game_toml", "no_game.toml", b"[recompiler]\nseeds = \"s\"\n")
    write("settings", "full.toml", SETTINGS)
    write("settings", "bad_values.toml", b"[video]\nwindow_width = 639\nfullscreen = 7\n"
          b"[hotkeys]\nrewind_pad = -1\nfast_forward_speed = 2.26\n")
    write("settings", "syntax.toml", b"[video\nrenderer = \"software\"\n")
    write("game_options", "two.toml", b"[[option]]\nname = \"speed\"\naddr = \"800A0000\"\n"
          b"size = 2\nmin = 0\nmax = 3\ninit_store_pc = \"80012340\"\n\n[[option]]\n"
          b"name = \"volume\"\naddr = \"0x800F0010\"\nsize = 1\n")
    write("game_options", "bad_size.toml", b"[[option]]\nname = \"volume\"\n"
          b"addr = \"0x800F0010\"\nsize = 3\n")
    write("manifest", "feature.toml", MANIFEST)
    with open(os.path.join(HERE, "..", "runtime", "mod_runtime", "bundled",
                           "psx.enhancement.8mb-ram", "manifest.toml"), "rb") as f:
        write("manifest", "plugin.toml", f.read())
    write("manifest", "bad_version.toml", MANIFEST.replace(b'"1.0.0"', b'"../1"'))
    write("zip_install", "deflated.zip", mod_zip([("manifest.toml", MANIFEST),
                                                  ("textures/a.txt", b"hello " * 40)]))
    write("zip_install", "stored.zip", mod_zip([("manifest.toml", MANIFEST)],
                                               zipfile.ZIP_STORED))
    write("zip_install", "traversal.zip", mod_zip([("manifest.toml", MANIFEST),
                                                   ("../escape.txt", b"x")]))
    write("psx_exe", "small.exe", psx_exe())
    write("psx_exe", "short_text.exe", psx_exe()[:2048 + 100])
    write("psx_exe", "bad_pc.exe", psx_exe(pc=0x00000001))
    write("cue", "one_track.cue", b'FILE "track.bin" BINARY\n  TRACK 01 MODE2/2352\n'
          b'    INDEX 01 00:00:00\n')
    write("cue", "audio.cue", b'FILE "track.bin" BINARY\n  TRACK 01 MODE2/2352\n'
          b'    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n'
          b'    INDEX 00 00:00:10\n    INDEX 01 00:00:20\n')
    write("cue", "missing.cue", b'FILE "absent.bin" BINARY\n  TRACK 01 MODE1/2048\n'
          b'    INDEX 01 00:00:00\n')
    # Names the sheet refuses: one cut short by a NUL byte, and a device that is not a file.
    write("cue", "nul_name.cue", b'FILE "track.bin\0junk" BINARY\n  TRACK 01 MODE2/2352\n'
          b'    INDEX 01 00:00:00\n')
    write("cue", "device.cue", b'FILE "/dev/zero" BINARY\n  TRACK 01 MODE2/2352\n'
          b'    INDEX 01 00:00:00\n')
    card = formatted_card()
    write("memcard", "formatted.mcd", bytes(card))
    write("memcard", "two_saves.mcd",
          bytes(card_with_saves([(b"BASLUS-00001MARROW", FULL_WIDTH_TITLE + " 1", 1),
                                 (b"BASLUS-00001MARRO2", "Marrowline 2", 2)])))
    write("single_save", "one_block.mcs", single_save(b"BASLUS-00001MARROW", FULL_WIDTH_TITLE, 1))
    write("single_save", "two_blocks.mcs", single_save(b"BESLES-00002SAVE", "Save", 2))
    write("texpack", "config.yaml", TEXPACK)
    write("texpack", "nested.yaml", b"MaxVRAMWriteSplits: 70000\n  nested: 1\nnot yaml\n")
    write("xlate", "tables.toml", XLATE)
    write("xlate", "bad_patch.toml", b"[[vram_patch]]\nx = 0\ny = 511\nw = 1\nh = 2\n"
          b"src_hex = \"11112222\"\nen_hex = \"22223333\"\n")
    write("pfx", "fxaa.pfx", PFX_FXAA)
    write("pfx", "bloom.pfx", PFX_BLOOM)
    write("pfx", "file_shader.pfx", PFX_FILE)
    for i, line in enumerate(DEBUG_LINES):
        write("debug_request", "line%d.txt" % i, line)


def disc_seeds():
    genisoimage = shutil.which("genisoimage")
    chdman = shutil.which("chdman")
    if genisoimage is None or chdman is None:
        sys.exit("make_corpus: genisoimage and chdman (mame-tools) make the disc seeds")
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(tree, "DATA"))
        with open(os.path.join(tree, "SYSTEM.CNF"), "wb") as f:
            f.write(b"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n"
                    b"STACK = 801FFFF0\r\n")
        with open(os.path.join(tree, "SLUS_000.01"), "wb") as f:
            f.write(psx_exe())
        with open(os.path.join(tree, "DATA", "A.BIN"), "wb") as f:
            f.write(b"\x01" * 100)
        iso = os.path.join(tmp, "image.iso")
        subprocess.run([genisoimage, "-quiet", "-no-pad", "-iso-level", "1", "-V", "MARROW",
                        "-o", iso, tree], check=True)
        with open(iso, "rb") as f:
            image = f.read()
        write("iso", "cooked.iso", image)
        # The volume descriptors alone: the reader must refuse the missing directory sectors.
        write("iso", "truncated.iso", image[:17 * 2048])
        cue = os.path.join(tmp, "image.cue")
        with open(cue, "w") as f:
            f.write('FILE "image.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n')
        make_chd(chdman, cue, os.path.join(tmp, "cooked.chd"), "four_hunks.chd")
        # The same files as a raw MODE2 track of six hunks, the program's usual kind of image.
        raw = os.path.join(tmp, "raw.bin")
        with open(raw, "wb") as f:
            f.write(raw_track(image, RAW_CHD_SECTORS))
        cue = os.path.join(tmp, "raw.cue")
        with open(cue, "w") as f:
            f.write('FILE "raw.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        make_chd(chdman, cue, os.path.join(tmp, "raw.chd"), "raw_mode2.chd")


# Sectors of the raw seed image: six hunks of eight frames.
RAW_CHD_SECTORS = 48


def raw_track(cooked, sectors):
    """Mode 2 sectors (sync, header, subheader, 2048 user bytes) over the cooked image, padded
    with empty sectors."""
    out = bytearray()
    for i in range(sectors):
        sector = bytearray(2352)
        sector[1:11] = b"\xff" * 10
        sector[15] = 2
        user = cooked[i * 2048:(i + 1) * 2048]
        sector[24:24 + len(user)] = user
        out += sector
    return bytes(out)


def make_chd(chdman, cue, chd, name):
    subprocess.run([chdman, "createcd", "-f", "-i", cue, "-o", chd], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(chd, "rb") as f:
        write("chd", name, f.read())


def savestate_seed(target):
    folder = os.path.join(CORPUS, "savestate")
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "boot_state.bxsp")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, FENWARP_FUZZ_SEED_OUT=out, TMPDIR=tmp)
        subprocess.run([target, "-runs=0"], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    with open(out, "rb") as f:
        blob = f.read()
    # The header alone, and the blob cut inside its first section.
    write("savestate", "header_only.bxsp", blob[:BLOB_HEADER_BYTES])
    write("savestate", "cut.bxsp", blob[:len(blob) // 2])
    write("savestate", "small_sections_raw.bxsp", small_sections_raw(blob))


# The blob's header and section header layouts (savestate/api/boot_state.h).
BLOB_HEADER_BYTES = 36
BLOB_SECTION_COUNT_OFFSET = 28
SECTION_HEADER = struct.Struct("<IIQ")
# Sections that inflate to at most this many bytes are stored raw in the seed, so mutations reach
# their readers instead of dying in the inflater.
RAW_SECTION_MAX = 16384


def small_sections_raw(blob):
    count = struct.unpack_from("<I", blob, BLOB_SECTION_COUNT_OFFSET)[0]
    out = bytearray(blob[:BLOB_HEADER_BYTES])
    at = BLOB_HEADER_BYTES
    for _ in range(count):
        section_id, compressed, length = SECTION_HEADER.unpack_from(blob, at)
        at += SECTION_HEADER.size
        payload = blob[at:at + length]
        at += length
        if compressed:
            inflated = zlib.decompress(payload[4:])
            if len(inflated) <= RAW_SECTION_MAX:
                compressed, payload = 0, inflated
        out += SECTION_HEADER.pack(section_id, compressed, len(payload)) + payload
    return bytes(out)


def main():
    global CORPUS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--savestate-only", action="store_true",
                        help="write only the save-state seeds (the fuzz build does)")
    parser.add_argument("--savestate-target", help="the built fuzz_savestate binary")
    parser.add_argument("--corpus", default=CORPUS, help="the corpus folder written into")
    args = parser.parse_args()
    CORPUS = args.corpus
    if not args.savestate_only:
        text_seeds()
        disc_seeds()
    elif args.savestate_target:
        savestate_seed(args.savestate_target)
    else:
        parser.error("--savestate-only needs --savestate-target")


if __name__ == "__main__":
    main()
