#!/usr/bin/env python3
"""Builds a BIOS module from a player's BIOS image (the program runs it once per image).

    bios_module_build.py --dump IMAGE --toolchain DIR --stem STEM --out MODULE --flavor 2
                         --arch-abi ARCH --compiler gcc|tcc [--gcc G++ | --tcc TCC]

Steps, each announced on its own output line: "dump:" reads the image and runs bios-discover on it,
"emit:" translates it with fenwarp-bios, "compile:" builds the pieces in parallel and links them,
"self-check:" checks the library's exports, and "PSX_BIOS_MODULE_PUBLISHED" follows the module's
move from its temporary name to MODULE, so that an interrupted build leaves nothing that looks
finished. The module's code resolves the runtime's services in the program that loads it.

The "gcc" tier compiles C++ with g++ (--gcc, else g++ on PATH); the "tcc" tier has the generator
write C and compiles it with tcc (--tcc, else the toolchain's tcc/tcc, else tcc on PATH).
"""

import argparse
import binascii
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)

from codegen_shard_unit import SOURCE_SUFFIX  # noqa: E402

IMAGE_SIZE = 0x80000
FLAVOR = "2"
EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init", "psx_bios_module_backend")
CXX_FLAGS = ["-std=c++20", "-O2", "-fPIC", "-fvisibility=hidden", "-w"]
TCC_FLAGS = ["-fPIC", "-w"]
# Enough pieces to keep the machine's cores busy; more only adds per-file overhead.
MAX_PIECES = 16
COMPILER_LINES = 20
EXIT_FAILED = 1


class BuildError(Exception):
    pass


def say(text):
    print(text, flush=True)


def run(argv):
    r = subprocess.run(argv, capture_output=True, text=True)
    if r.returncode != 0:
        tail = (r.stderr or r.stdout).strip().splitlines()[-COMPILER_LINES:]
        raise BuildError(f"{os.path.basename(argv[0])} exited {r.returncode}:\n" + "\n".join(tail))
    return r.stdout


def pieces():
    return max(1, min(MAX_PIECES, len(os.sched_getaffinity(0))))


class Compiler:
    """The tier's compiler, its flags and the language the generator writes for it."""

    def __init__(self, args):
        if args.compiler == "tcc":
            bundled = os.path.join(args.toolchain, "tcc", "tcc")
            self.path = args.tcc or (bundled if os.path.isfile(bundled) else shutil.which("tcc"))
            self.flags, self.language = TCC_FLAGS, "c"
        else:
            self.path = args.gcc or shutil.which("g++") or shutil.which("c++")
            self.flags, self.language = CXX_FLAGS, "c++"
        if not self.path or not os.path.isfile(self.path):
            raise BuildError(f"no {'tcc' if args.compiler == 'tcc' else 'C++ compiler'} found")


def check_exports(module):
    nm = shutil.which("nm")
    if nm is None:
        raise BuildError("no nm to check the module's exports")
    names = {line.split()[-1] for line in run([nm, "-D", "--defined-only", module]).splitlines() if line.strip()}
    missing = [e for e in EXPORTS if e not in names]
    if missing:
        raise BuildError("the module lacks " + ", ".join(missing))


def build(args):
    if args.flavor != FLAVOR:
        raise BuildError(f"flavor {args.flavor} is not built here (only {FLAVOR})")
    cc = Compiler(args)
    with open(args.dump, "rb") as f:
        data = f.read()
    if len(data) != IMAGE_SIZE:
        raise BuildError(f"{args.dump} is {len(data)} bytes (expected {IMAGE_SIZE})")
    crc = binascii.crc32(data) & 0xFFFFFFFF
    label = args.stem[:4] + "-" + args.stem[4:] if len(args.stem) > 4 else args.stem
    prefix = "Module" + "".join(c for c in args.stem if c.isalnum())
    out_dir = os.path.dirname(os.path.abspath(args.out))
    with tempfile.TemporaryDirectory(prefix=".build-", dir=out_dir) as work:
        say(f"dump: {args.dump} ({len(data)} bytes, CRC {crc:08X}, {args.arch_abi})")
        facts = os.path.join(work, "facts.json")
        say("dump: " + run([sys.executable, os.path.join(args.toolchain, "bios-discover"), "--image", args.dump, "--out", facts]).strip())
        say(f"emit: {label} into {pieces()} pieces")
        src = os.path.join(work, "src")
        run([sys.executable, os.path.join(args.toolchain, "fenwarp-bios"), "--image", args.dump, "--facts", facts,
             "--id", label, "--prefix", prefix, "--out-dir", src, "--pieces", str(pieces()),
             "--language", cc.language])
        suffix = SOURCE_SUFFIX[cc.language]
        sources = sorted(os.path.join(src, n) for n in os.listdir(src) if n.endswith(suffix))
        include = os.path.join(args.toolchain, "include")

        def compile_one(source):
            obj = source[: -len(suffix)] + ".o"
            run([cc.path, *cc.flags, "-I", include, "-c", source, "-o", obj])
            return obj

        with concurrent.futures.ThreadPoolExecutor(max_workers=pieces()) as pool:
            futures = []
            for s in sources:
                say(f"compile: {os.path.basename(s)}")
                futures.append(pool.submit(compile_one, s))
            objects = [f.result() for f in futures]
        tmp = os.path.join(work, os.path.basename(args.out) + ".tmp")
        run([cc.path, "-shared", "-o", tmp, *objects])
        say(f"self-check: {os.path.basename(args.out)}")
        check_exports(tmp)
        os.replace(tmp, args.out)
    say(f"PSX_BIOS_MODULE_PUBLISHED {args.out}")


def main():
    ap = argparse.ArgumentParser(description="Builds a BIOS module from a BIOS image.")
    ap.add_argument("--dump", required=True)
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--stem", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--flavor", required=True)
    ap.add_argument("--arch-abi", required=True)
    ap.add_argument("--compiler", required=True, choices=("gcc", "tcc"))
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args()
    try:
        build(args)
    except (OSError, BuildError) as e:
        print(f"bios_module_build: {e}", file=sys.stderr, flush=True)
        return EXIT_FAILED
    return 0


if __name__ == "__main__":
    sys.exit(main())
