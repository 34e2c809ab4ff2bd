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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    globals()["case_" + args.case](args)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
