"""HD FMV replacement end to end: packs laid out at test time, driven through fmv-probe.

Each case writes a pack (liste.txt, index.bin, 16 x 16 PNG frames), runs a script through the
probe with PSX_FMV_HD_DIR pointing at it, and checks the printed lines.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

RED, BLUE = (255, 0, 0), (0, 0, 255)
EIGHT = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255),
         (128, 64, 32), (32, 64, 128)]
SIDE = 16


def fail(message, output=""):
    print("FAIL:", message)
    print(output)
    sys.exit(1)


def png(path, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(rgb) * SIDE
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * SIDE)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def index(magic=b"FMVHD003", r=1, rate=(0, 1), crop_y=0, crop_h=0, lbas=(10, 20), fp=(0, 255)):
    n = len(fp)
    head = magic + struct.pack("<IIIIIIIIIIii", n, 8, 8, r, rate[0], rate[1], 0, crop_h, 0, 0, 0,
                               crop_y)
    if magic == b"FMVHD003":
        head += struct.pack("<ii", 0, 1000)
    body = b"".join(bytes([v]) * 64 for v in fp)
    if magic == b"FMVHD003":
        body += struct.pack("<%dI" % n, *lbas)
    return head + body


def pack(root, index_bytes, colours, movies=("m1",)):
    with open(os.path.join(root, "liste.txt"), "w") as f:
        f.write("# movies\n" + "".join(m + "\n" for m in movies) + "../x\na/b\n")
    for m, movie_colours in zip(movies, colours if len(movies) > 1 else [colours]):
        os.makedirs(os.path.join(root, m, "frames"))
        with open(os.path.join(root, m, "index.bin"), "wb") as f:
            f.write(index_bytes)
        for i, c in enumerate(movie_colours):
            png(os.path.join(root, m, "frames", "%06d.png" % i), c)


def probe(args, folder, script, env=None):
    path = os.path.join(folder, "script.txt")
    with open(path, "w") as f:
        f.write(script)
    e = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    e.update(env or {})
    p = subprocess.run([args.probe, path], capture_output=True, text=True, timeout=60, env=e)
    if p.returncode != 0:
        fail("probe failed", p.stdout + p.stderr)
    return p.stdout.splitlines()


def hexcolour(rgb):
    return "%02x%02x%02xff" % rgb


def check(cond, message, lines):
    if not cond:
        fail(message, "\n".join(lines))


def json_member(lines, text):
    return any(text in line for line in lines if line.startswith('"init"'))


def case_disabled(args, folder):
    lines = probe(args, folder, "frame 000000 16 16\nlookup\njson\n", {"PSX_FMV_HD_DIR": "0"})
    check(lines[0] == "lookup -> 0", "disabled lookup", lines)
    check(lines[1].startswith('"init":1,"enabled":0,"movies":0'), "disabled report", lines)


def case_match(args, folder):
    pack(folder, index(), [RED, BLUE])
    lines = probe(args, folder, "\n".join([
        "frame 000000 16 16", "time 1000 1 0 1 5 15 1", "until ff0000ff 2000",
        "frame FFFFFF 16 16", "time 2000 2 0 1 5 25 1", "until 0000ffff 2000",
        "time 3000 3 0 1 5 15 1", "lookup", "json"]) + "\n", {"PSX_FMV_HD_DIR": folder})
    check(lines[0] == "lookup -> 1 16x16 serial=1 px=ff0000ff", "frame 0", lines)
    # Until frame 1's picture is decoded, the lookup shows the nearest earlier one again (a new
    # serial): how often a loaded machine gets there first is its own, so only the order counts.
    second = re.fullmatch(r"lookup -> 1 16x16 serial=(\d+) px=0000ffff", lines[1])
    check(second is not None and int(second.group(1)) >= 2, "frame 1", lines)
    check(lines[2] == "lookup -> 0", "the miss", lines)
    for member in ('"movies":1', '"misses":1', '"last_best_dist":255', '"last_best_frame":0',
                   '"cur_src":-1', '"stream_lba":5', '"delivered_lba":15'):
        check(member in lines[3], member, lines)


def movies_loaded(args, folder, index_bytes, env=None):
    pack(folder, index_bytes, [RED, BLUE])
    e = {"PSX_FMV_HD_DIR": folder}
    e.update(env or {})
    lines = probe(args, folder, "frame 000000 16 16\nlookup\njson\n", e)
    return lines[-1].split('"movies":')[1].split(",")[0]


def case_versions(args, folder):
    cases = [
        ("legacy index without the switch", index(magic=b"FMVHD002"), {}, "0"),
        ("legacy index with PSX_FMV_HD_LEGACY=1", index(magic=b"FMVHD002"),
         {"PSX_FMV_HD_LEGACY": "1"}, "1"),
        ("decreasing LBA table", index(lbas=(20, 10)), {}, "0"),
        ("a valid index", index(), {}, "1"),
        ("a truncated index", index()[:-1], {}, "0"),
    ]
    for i, (name, data, env, want) in enumerate(cases):
        sub = os.path.join(folder, str(i))
        os.makedirs(sub)
        got = movies_loaded(args, sub, data, env)
        if got != want:
            fail(f"{name}: movies {got}, expected {want}")


def case_subframe(args, folder):
    pack(folder, index(r=4, rate=(15, 1)), EIGHT)
    lines = probe(args, folder, "\n".join([
        "frame 000000 16 16", "time 1000 1 0 1 5 15 1", "until %s 2000" % hexcolour(EIGHT[0]),
        "time 3387880 1 0 1 5 15 1", "until %s 2000" % hexcolour(EIGHT[3])]) + "\n",
        {"PSX_FMV_HD_DIR": folder})
    check(lines[0].endswith("px=" + hexcolour(EIGHT[0])), "sub-frame 0", lines)
    check(lines[1].endswith("px=" + hexcolour(EIGHT[3])), "sub-frame clamped to 3", lines)


def case_crop(args, folder):
    for i, crop_y in enumerate((0, -1)):
        sub = os.path.join(folder, str(i))
        os.makedirs(sub)
        pack(sub, index(crop_y=crop_y), [RED, BLUE])
        lines = probe(args, sub, "frame 000000 16 16\ntime 1000 1 0 1 5 15 1\n"
                      "until ff0000ff 2000\n", {"PSX_FMV_HD_DIR": sub})
        check(lines[0] == "lookup -> 1 16x16 serial=1 px=ff0000ff", f"crop y {crop_y}", lines)


def case_thresholds(args, folder):
    # A grey of luma 10 is 10 from frame 0's fingerprint: close enough to keep following a match
    # (tracking accepts up to 14) but not to find one afresh (search accepts up to 9).
    pack(folder, index(), [RED, BLUE])
    lines = probe(args, folder, "\n".join([
        "frame 000000 16 16", "time 1000 1 0 1 5 15 1", "until ff0000ff 2000",
        "frame 0A0A0A 16 16", "time 2000 2 0 1 5 15 1", "lookup",
        "reset", "time 3000 3 0 1 5 15 1", "lookup"]) + "\n", {"PSX_FMV_HD_DIR": folder})
    check(lines[1] == "lookup -> 1 16x16 serial=1 px=ff0000ff", "tracked at distance 10", lines)
    check(lines[2] == "lookup -> 0", "not found afresh at distance 10", lines)


def case_first_movie_wins(args, folder):
    pack(folder, index(), [[RED, RED], [BLUE, BLUE]], movies=("m1", "m2"))
    lines = probe(args, folder, "frame 000000 16 16\ntime 1000 1 0 1 5 15 1\n"
                  "until ff0000ff 2000\njson\n", {"PSX_FMV_HD_DIR": folder})
    check(lines[0] == "lookup -> 1 16x16 serial=1 px=ff0000ff", "the first listed movie", lines)
    check('"movies":2' in lines[1], "two movies", lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        globals()["case_" + args.case](args, folder)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
