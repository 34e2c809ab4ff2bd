#!/usr/bin/env python3
"""hdtex-probe end to end: keys, the hash-named catalogue and its errors, upload tracking and the
HDT1 blob, matching, the decode cache and preload, and the HD texture session on both pack layouts
(packs built at test time in the working folder)."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

PROBE = None


def fail(message, out=""):
    sys.stderr.write("FAIL: %s\n%s\n" % (message, out))
    sys.exit(1)


def run(*argv, env=None):
    p = subprocess.run([PROBE] + list(argv), capture_output=True, text=True, timeout=120,
                       env=env)
    return p.returncode, p.stdout, p.stderr


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rgba=(16, 32, 48, 255)):
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def write(path, data=b""):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fresh(name):
    path = os.path.abspath(name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def expect_lines(out, wanted, what):
    lines = out.splitlines()
    for line in wanted:
        if line not in lines:
            fail("%s: missing line %r" % (what, line), out)


def expect_order(out, wanted, what):
    at = 0
    lines = out.splitlines()
    for line in wanted:
        found = [i for i in range(at, len(lines)) if lines[i].startswith(line)]
        if not found:
            fail("%s: missing %r after line %d" % (what, line, at), out)
        at = found[0] + 1


def script(lines, name):
    path = os.path.abspath(name + ".script")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def pack_run(root, lines, name):
    code, out, err = run("pack-run", root, script(lines, name))
    if code != 0:
        fail("pack-run %s exited %d" % (name, code), out + err)
    return out


def session_run(lines, name):
    code, out, err = run("run", script(lines, name))
    if code != 0:
        fail("run %s exited %d" % (name, code), out + err)
    return out, err


def k_pack():
    k = fresh("K")
    write(os.path.join(k, "Hashes.ini"),
          b"  1234-ABCD = title screen  \n1234-ABCD=\n# 5-6 = x\n[5-6] = y\n")
    for name in ["0A1B2C3D-00FF00FF.png", "a-1.png", "0A-01.png", "1234-abcd.png", "notes.txt"]:
        write(os.path.join(k, "x-texture-replacements", name))
    return k


def key_cases():
    names = ["0A1B2C3D-00FF00FF.png", "a1-index.PNG", "1-0.png", "1-2-3.png", "123456789-1.png",
             "-1.png", "1-2.jpg", "00ABCDEF-index.png", "ABCDEF-INDEX.png", "1 -2.png",
             "0x1-2.png"]
    answers = ["0A1B2C3D-00FF00FF", "000000A1-FFFFFFFF", "00000001-00000000", "invalid", "invalid",
               "invalid", "invalid", "00ABCDEF-FFFFFFFF", "00ABCDEF-FFFFFFFF", "invalid", "invalid"]
    code, out, _ = run("name", *names)
    expect_lines(out, ["%s: %s" % pair for pair in zip(names, answers)], "names")
    expect_lines(run("crc", "1234")[1], ["094A9040"], "crc")
    expect_lines(run("crc-zero", "524288")[1], ["A738EA1C"], "crc of zero VRAM")
    k = k_pack()
    d = os.path.join(k, "x-texture-replacements")
    expect_lines(run("pack", k)[1], [
        "root=" + k, "replacement_dir=" + d, "png_files=4 usable=2 ambiguous=1 labelled=1",
        "identity=4FCA4AB0",
        "entry 0000000A-00000001 ambiguous=1 label= path=%s/0A-01.png" % d,
        "entry 00001234-0000ABCD ambiguous=0 label=title screen path=%s/1234-abcd.png" % d,
        "entry 0A1B2C3D-00FF00FF ambiguous=0 label= path=%s/0A1B2C3D-00FF00FF.png" % d],
        "catalogue")


def error_cases():
    two = fresh("E1")
    write(os.path.join(two, "Hashes.ini"))
    os.makedirs(os.path.join(two, "A-texture-replacements"))
    os.makedirs(os.path.join(two, "b-TEXTURE-REPLACEMENTS"))
    only = fresh("E2")
    os.makedirs(os.path.join(only, "x-texture-replacements"))
    afile = os.path.abspath("E3.txt")
    write(afile, b"x")
    notes = fresh("E4")
    write(os.path.join(notes, "Hashes.ini"))
    write(os.path.join(notes, "y-texture-replacements", "notes.txt"))
    env = dict(os.environ)
    env.pop("FENWARP_HD_TEXTURE_ROOT", None)
    table = [
        (two, "error: pack root must contain exactly one *-texture-replacements directory"),
        (only, "error: no numeric PNGs or Hashes.ini + replacement directory found"),
        (afile, "error: HD asset root is not a directory"),
        ("", "error: HD asset root is unset (FENWARP_HD_TEXTURE_ROOT)"),
        (notes, "error: replacement directory has no numeric PNGs"),
    ]
    for root, wanted in table:
        expect_lines(run("pack", root, env=env)[1], [wanted], "pack error for %r" % root)
    named = fresh("E5")
    write(os.path.join(named, "1-0.png"))
    env["FENWARP_HD_TEXTURE_ROOT"] = named
    expect_lines(run("pack", "", env=env)[1], ["png_files=1 usable=1 ambiguous=0 labelled=0"],
                 "root from the environment")


def tracking_cases():
    k = k_pack()
    out = pack_run(k, ["track 1000 500 48 20 0", "uploads", "list 1000 500", "list 0 0",
                       "list 500 100"], "wrap")
    obj = ('{"serial":1,"hash":"2ab7342b","w":48,"h":20,"rect":[%s],"src":[%s],"in_pack":0}')
    expect_lines(out, [
        "track -> 1 crc=2AB7342B",
        "upload serial=1 crc=2AB7342B size=48x20 bounds=0,0,1024,512 fragments=(1000,500,24,12,"
        "0,0) (0,500,24,12,24,0) (1000,0,24,8,0,12) (0,0,24,8,24,12)",
        "list -> 1", "text=" + obj % ("1000,500,24,12", "0,0"),
        "text=" + obj % ("0,0,24,8", "24,12"), "list -> 0", "text="], "wrapping upload")
    out = pack_run(k, ["track 0 0 64 64 0", "invalidate 24 24 16 16", "uploads",
                       "track 0 0 8 8 0 short", "count"], "cut")
    expect_lines(out, ["upload serial=1 crc=D8F49994 size=64x64 bounds=0,0,64,64 fragments="
                       "(0,0,64,24,0,0) (0,40,64,24,0,40) (0,24,24,16,0,24) (40,24,24,16,40,24)",
                       "track -> 0 crc=00000000", "count=1"], "cut out and refused upload")
    out = pack_run(k, ["track 0 0 8 8 0", "track 0 0 8 8 0", "track 0 0 8 8 0", "reset",
                       "track 0 0 8 8 0", "uploads"], "serials")
    if "upload serial=4 " not in out:
        fail("serials keep counting across a reset", out)


def blob_cases():
    k = k_pack()
    empty = os.path.abspath("fresh.hdt")
    one = os.path.abspath("one.hdt")
    out = pack_run(k, ["save " + empty, "check " + empty, "track 0 0 64 64 0", "save " + one,
                       "check " + one], "save")
    expect_lines(out, ["save -> 1 size=24", "save -> 1 size=56", "check -> 1"], "blob save")
    header = bytes.fromhex("48445431 01000000 01000000 00000000 00000000 00000000")
    with open(empty, "rb") as f:
        if f.read() != header:
            fail("fresh blob bytes")
    record = bytes.fromhex("48445431 01000000 02000000 00000000 01000000 00000000"
                           "01000000 00000000 9499F4D8 4000 4000 01000000"
                           "0000 0000 4000 4000 0000 0000")
    with open(one, "rb") as f:
        if f.read() != record:
            fail("one-upload blob bytes")
    def blob(next_serial, records, reserved=0):
        out = struct.pack("<4sIIIII", b"HDT1", 1, next_serial, 0, len(records), reserved)
        for serial, fragments in records:
            out += struct.pack("<IIIHHI", serial, 0, 0xD8F49994, 64, 64, len(fragments))
            for fragment in fragments:
                out += struct.pack("<6H", *fragment)
        return out

    whole = (0, 0, 64, 64, 0, 0)
    if blob(2, [(1, [whole])]) != record:
        fail("blob builder")
    two_records = blob(3, [(1, [whole]), (1, [whole])])
    overlapping = blob(2, [(1, [(0, 0, 16, 16, 0, 0), (8, 8, 16, 16, 8, 8)])])
    bad = {
        "trailing": record + b"\0",
        "reserved": blob(2, [(1, [whole])], reserved=1),
        "serial_equals_next": blob(2, [(2, [whole])]),
        "duplicate_serial": two_records,
        "overlap": overlapping,
    }
    for name, blob in bad.items():
        path = os.path.abspath(name + ".hdt")
        write(path, blob)
        out = pack_run(k, ["track 0 0 64 64 0", "check " + path, "load " + path, "uploads"],
                       "bad_" + name)
        expect_lines(out, ["check -> 0", "load -> 0",
                           "upload serial=1 crc=D8F49994 size=64x64 bounds=0,0,64,64 "
                           "fragments=(0,0,64,64,0,0)"], "refused blob " + name)


def match_cases():
    k2 = fresh("K2")
    write(os.path.join(k2, "Hashes.ini"))
    write(os.path.join(k2, "z-texture-replacements", "011FFCA6-index.png"))
    m = "match 512 0 1 10 100 3 100 0 480"
    out = pack_run(k2, ["track 512 0 64 256 0", m, "track 512 0 32 256 1", m], "match")
    expect_lines(out, ["track -> 1 crc=011FFCA6", "match -> 1",
                       "matched texture=011FFCA6 palette=FFFFFFFF serial=1 upload=64x256 "
                       "source=5,3 label=", "match -> 0"], "match")
    write(os.path.join(k2, "z-texture-replacements", "11ffca6-INDEX.png"))
    out = pack_run(k2, ["track 512 0 64 256 0", m], "match_ambiguous")
    expect_lines(out, ["match -> 2"], "ambiguous match")


def decode_cases():
    k3 = fresh("K3")
    write(os.path.join(k3, "Hashes.ini"))
    d = os.path.join(k3, "d-texture-replacements")
    write(os.path.join(d, "0A1B2C3D-00FF00FF.png"), png(16, 8))
    write(os.path.join(d, "00000001-00000000.png"))
    write(os.path.join(d, "00000002-00000000.png"), b"not a png")
    out = pack_run(k3, ["request 0A1B2C3D 00FF00FF", "wait 0A1B2C3D 00FF00FF",
                        "acquire 0A1B2C3D 00FF00FF"], "decode")
    expect_order(out, ["request -> 0", "request -> 1", "acquire -> 1", "size=16x8 stride=64"],
                 "decode")
    for key in ["00000001 00000000", "00000002 00000000"]:
        out = pack_run(k3, ["wait " + key, "acquire " + key], "decode_bad")
        expect_lines(out, ["request -> -1", "acquire -> -1"], "failed decode " + key)
    expect_lines(pack_run(k3, ["request 3 0"], "decode_none"), ["request -> -1"], "no entry")
    k4 = fresh("K4")
    write(os.path.join(k4, "Hashes.ini"))
    for name in ["1-0.png", "2-0.png", "3-0.png"]:
        write(os.path.join(k4, "p-texture-replacements", name), png(64, 64))
    out = pack_run(k4, ["preload 0 4", "preload 1048576 4", "preload 16384 4", "request 1 0"],
                   "preload")
    expect_order(out, [
        "preload -> 0 candidates=3 resident=0 over=3 notloaded=0 errors=0 bytes=0",
        "preload -> 1 candidates=3 resident=3 over=0 notloaded=0 errors=0 bytes=49152",
        "preload -> -1 candidates=3 resident=3 over=0 notloaded=0 errors=0 bytes=49152",
        "request -> 1"], "preload")


def session_hashed_cases():
    out, _ = session_run(["configure - 1 0", "configure - 0 0", "reload"], "empty")
    expect_order(out, ["configure -> 0", "err=Select an external texture-pack directory.",
                       "configure -> 1", "reload -> 0", "err=No texture-pack session is active."],
                 "empty path")
    h1 = fresh("H1")
    write(os.path.join(h1, "Hashes.ini"))
    write(os.path.join(h1, "x-texture-replacements", "0A1B2C3D-00FF00FF.png"), png(16, 8))
    res = os.path.abspath("a.hdres")
    out, _ = session_run(["configure %s 1 0" % h1, "save " + res, "load " + res,
                          "fill 0 0 1 1 1", "load " + res], "h1")
    lines = out.splitlines()
    if not (lines[0].startswith("fenwarp: texture pack: preloaded 1/1 images (0.0 MiB) in ") and
            lines[0].endswith(" ms (complete); 0 over the 512 MiB preload cap, 0 failed "
                              "(0 worker errors); the rest decode on demand")):
        fail("preload line", out)
    expect_order(out, ["fenwarp: texture pack '%s': 1 replacements, 0 ambiguous, 0 ignored" % h1,
                       "configure -> 1", "save -> 1 size=40", "load -> 1", "load -> 0"],
                 "hash-named session")
    with open(res, "rb") as f:
        if f.read() != bytes.fromhex("50484452 02000000 1CEA38A7 052058BB 48445431 01000000"
                                     "01000000 00000000 00000000 00000000"):
            fail("residency payload bytes")
    base = fresh("hashed_base")
    h2 = os.path.join(base, "two-texture-replacements")
    write(os.path.join(h2, "D8F49994-00000000.png"), png(128, 128))
    write(os.path.join(h2, "011FFCA6-index.png"), png(128, 256))
    first = ["configure %s 1 0" % h2, "upload 8 4 64 64 0", "draw 0x100 0 0 16 8 47 40",
             "upload 512 0 64 256 0", "draw 0x88 0 480 10 3 100 100", "diag"]
    out, _ = session_run(first + ["reload", "draw 0x100 0 0 16 8 47 40"], "h2")
    expect_lines(out, ["fenwarp: texture pack '%s': 2 replacements, 0 ambiguous, 0 ignored" % h2,
                       "format=1", "replacement_count=2", "draw_queries=2", "matched_draws=2",
                       "ready_draws=2", "applied_draws=0"], "hash-named draws")
    images = [l for l in out.splitlines() if l.startswith("image ")]
    if len(images) != 3:
        fail("three images lent", out)

    def gen(line):
        return int(line.split(" gen=")[1].split(" ")[0])

    if not (images[0].startswith("image kind=1 key=D8F4999400000000 gen=") and
            images[0].endswith(" size=128x128 stride=512 origin=8,4 span=64,64 pixels=set")):
        fail("hash-named image", out)
    if not (images[1].startswith("image kind=5 key=011FFCA6FFFFFFFF gen=") and
            images[1].endswith(" size=128x256 stride=512 origin=0,0 span=128,256 pixels=set")):
        fail("index image", out)
    if "key=D8F4999400000000" not in images[2] or gen(images[2]) <= gen(images[0]):
        fail("reload keeps the tracking under a new generation", out)
    h3 = os.path.join(base, "three-texture-replacements")
    shutil.copytree(h2, h3)
    out, _ = session_run(first + ["configure %s 1 0" % h3, "draw 0x100 0 0 16 8 47 40"], "h3")
    if out.splitlines()[-1] != "draw -> 0":
        fail("another folder starts without tracking", out)


def session_texpack_cases():
    p = fresh("P")
    write(os.path.join(p, "config.yaml"), b"MaxVRAMWriteSplits: 2\n")
    write(os.path.join(p, "replacements",
                       "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png"),
          png(128, 128, (200, 100, 50, 255)))
    write(os.path.join(p, "replacements",
                       "texupload-STC16-620797930AB0991A-64x64-0-0-64x64.png"), png(128, 128))
    d = "draw 0x100 0 0 0 0 63 63"
    out, _ = session_run(["configure %s 1 0" % p, "upload 0 0 64 64 0", d + " wait",
                          d + " semi wait", "cached 1 256 256", d, "upload 24 24 16 16 7FFF",
                          d + " wait", "px 10 10", "px 64 64", d, "diag"], "texpack")
    expect_lines(out, ["fenwarp: texture pack '%s': 2 replacements, 0 ambiguous, 0 ignored" % p,
                       "px 10,10 = 200 100 50 255", "px 64,64 = 255 255 255 255", "format=2",
                       "composition_hits=1", "composition_builds=1", "composition_pixels=16384"],
                 "texupload session")
    images = [l.split(" gen=")[0] + " " + l.split(" gen=")[1].split(" ", 1)[1]
              for l in out.splitlines() if l.startswith("image ")]
    wanted = ["image kind=2 key=0000000000000001 size=128x128 stride=512 origin=0,0 span=64,64 "
              "pixels=set",
              "image kind=3 key=0000000000000002 size=128x128 stride=512 origin=0,0 span=64,64 "
              "pixels=set",
              "image kind=2 key=0000000000000001 size=256x256 stride=1024 origin=0,0 span=64,64 "
              "pixels=null",
              "image kind=4 key=8000000000000001 size=128x128 stride=512 origin=0,0 span=64,64 "
              "pixels=set",
              "image kind=4 key=8000000000000001 size=128x128 stride=512 origin=0,0 span=64,64 "
              "pixels=set"]
    if images != wanted:
        fail("texupload images", "\n".join(images) + "\n---\n" + out)
    dump_name = "texupload-P4-093C29F27ECFCF21-3325230E1F285505-4x16-0-0-16x16-P0-0.png"
    for suppress, expected in ((False, [dump_name]), (True, [])):
        q = fresh("Q_suppressed" if suppress else "Q")
        os.makedirs(os.path.join(q, "replacements"))
        lines = ["configure %s/replacements 0 1" % q, "upload 0 0 4 16 0"]
        lines += ["suppress 1"] if suppress else []
        lines += ["observe 0 0 480 0 0 15 15", "dump 0"]
        session_run(lines, "dump")
        dumps = sorted(os.listdir(os.path.join(q, "dumps")))
        if dumps != expected:
            fail("dumps with suppress=%s: %r" % (suppress, dumps))
        if expected and os.path.getsize(os.path.join(q, "dumps", dump_name)) != 1108:
            fail("dump size")


def main():
    global PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()
    PROBE = args.probe
    cases = {"keys": key_cases, "errors": error_cases, "tracking": tracking_cases,
             "blob": blob_cases, "match": match_cases, "decode": decode_cases,
             "session_hashed": session_hashed_cases, "session_texpack": session_texpack_cases}
    cases[args.case]()
    print("ok")


if __name__ == "__main__":
    main()
