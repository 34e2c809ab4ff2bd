#!/usr/bin/env python3
"""Finds, from a raw 512 KiB BIOS image alone, what the code generator needs to translate it.

    bios-discover --image BIOS.BIN --out FACTS.json [--max-steps N] [--startup BIOS-STARTUP]

A player's image carries no symbols and no layout of ours, so the facts come from the image itself:

- its own start-up, run by bios-startup (beside this script) in the console's own interpreter and
  bus, with no disc and a bounded number of instructions: the bytes it copies from ROM into low
  RAM (the largest such copy is the kernel), the kernel words it changes afterwards (the patch
  ranges), where it enters the shell, every address it executes and every call target it reaches;
- recursive descent from the reset and exception vectors, from the words of the image and of the
  RAM left by the start-up that point at code (the A0/B0/C0 tables, the handlers the kernel
  installs, function pointers) and from the address constants the code builds (LUI with ADDIU or
  ORI). Each candidate is kept only when descent from it finds well-formed code.

What discovery misses is no error: the runtime runs it another way, only slower. The facts are
written as JSON: the kernel copy, the shell entry, the event-return anchor (0: never guessed),
the patch ranges and the function entries.
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from codegen_analysis import AnalysisError, analyse  # noqa: E402
from codegen_image import BIOS_IMAGE_SIZE, ROM_KSEG1, ROM_PHYS, BiosImage  # noqa: E402
from codegen_profile import AddrCopy  # noqa: E402

RESET_VECTOR = 0xBFC00000
EXCEPTION_VECTOR = 0xBFC00180
# The low RAM the kernel lives in and whose words are searched for code pointers.
KERNEL_AREA = 0x10000
DEFAULT_MAX_STEPS = 4_000_000
# The program that runs the start-up, staged beside this script in the overlay toolchain.
STARTUP_PROGRAM = os.path.join(os.path.dirname(os.path.realpath(__file__)), "bios-startup")
# The copy whose bytes the start-up took from ROM must be at least this long to be the kernel.
MIN_KERNEL_COPY = 0x100
M32 = 0xFFFFFFFF


class DiscoverError(Exception):
    pass


def s16(v):
    return v - 0x10000 if v & 0x8000 else v


class Startup:
    """What the image's own start-up did, run by bios-startup in the console's interpreter and bus
    with no disc and no interrupt delivered: the ROM-to-RAM copies, the other stores' RAM offsets
    in order, the calls taken in order ((depth, target, by register, stores before it)), the
    addresses run and the low RAM it left."""

    def __init__(self, data, max_steps, program):
        if not os.path.isfile(program):
            raise DiscoverError(f"no start-up runner at {program}")
        with tempfile.TemporaryDirectory(prefix="bios-startup-") as work:
            image = os.path.join(work, "image.bin")
            trace = os.path.join(work, "trace.json")
            with open(image, "wb") as f:
                f.write(data)
            r = subprocess.run([program, "--image", image, "--out", trace, "--max-steps", str(max_steps)],
                               capture_output=True, text=True)
            if r.returncode != 0:
                raise DiscoverError(f"bios-startup exited {r.returncode}: {(r.stderr or r.stdout).strip()}")
            with open(trace, encoding="utf-8") as f:
                t = json.load(f)
        self.copies = [list(c) for c in t["copies"]]
        self.stores = t["stores"]
        self.calls = [tuple(c) for c in t["calls"]]
        self.executed = set(t["executed"])
        self.ram = bytes.fromhex(t["ram"])


def changed_ranges(ram, lo, hi, image, rom_off):
    """Word ranges inside the kernel copy whose bytes differ from the image after the start-up."""
    ranges = []
    for off in range(lo, hi, 4):
        if ram[off : off + 4] != image[rom_off + off - lo : rom_off + off - lo + 4]:
            if ranges and ranges[-1][1] == off:
                ranges[-1][1] = off + 4
            else:
                ranges.append([off, off + 4])
    return ranges


def word_candidates(data):
    """Every aligned word: a table entry or a stored handler may point at code."""
    for off in range(0, len(data) - 3, 4):
        yield struct.unpack_from("<I", data, off)[0]


def constant_candidates(image):
    """Address constants the code builds: LUI r followed within a few words by ADDIU/ORI r, r."""
    n = len(image) // 4
    words = struct.unpack(f"<{n}I", image)
    for i, w in enumerate(words):
        if w >> 26 != 0x0F:
            continue
        r = (w >> 16) & 31
        hi = (w & 0xFFFF) << 16
        for w2 in words[i + 1 : i + 6]:
            op2 = w2 >> 26
            if op2 in (0x09, 0x0D) and (w2 >> 21) & 31 == r and (w2 >> 16) & 31 == r:
                lo = w2 & 0xFFFF
                yield (hi + s16(lo)) & M32 if op2 == 0x09 else hi | lo
                break


def well_formed(image, entry):
    try:
        analyse(image, [entry])
        return True
    except AnalysisError:
        return False


def discover(data, max_steps, startup=STARTUP_PROGRAM):
    if len(data) != BIOS_IMAGE_SIZE:
        raise DiscoverError(f"the image is {len(data)} bytes (expected {BIOS_IMAGE_SIZE})")
    m = Startup(data, max_steps, startup)
    runs = [r for r in m.copies if r[1] - r[0] >= MIN_KERNEL_COPY]
    kernel = max(runs, key=lambda r: r[1] - r[0], default=None)
    copies = []
    facts = {"kbless_ram_lo": 0, "kbless_ram_hi": 0, "kbless_rom_off": 0, "kernel_patch_ranges": []}
    if kernel is not None:
        lo, hi, rom_off = kernel[0] & ~3, (kernel[1] + 3) & ~3, kernel[2] - (kernel[0] & 3)
        if 0 <= rom_off and rom_off + (hi - lo) <= len(data) and hi <= KERNEL_AREA:
            facts.update(kbless_ram_lo=lo, kbless_ram_hi=hi, kbless_rom_off=rom_off)
            facts["kernel_patch_ranges"] = changed_ranges(m.ram, lo, hi, data, rom_off)
            copies.append(
                AddrCopy("kernel", ROM_KSEG1 + rom_off, ROM_KSEG1 + rom_off + hi - lo, lo, 0x80000000, True, True)
            )
    image = BiosImage(data, copies)

    executed = {image.exec_addr(a) for a in m.executed} - {None}
    entries = {RESET_VECTOR, EXCEPTION_VECTOR}
    entries |= {image.exec_addr(t) for _, t, _, _ in m.calls} - {None}
    candidates = set(constant_candidates(data))
    candidates |= set(word_candidates(data))
    candidates |= set(word_candidates(bytes(m.ram[:KERNEL_AREA])))
    for c in sorted(candidates):
        e = image.exec_addr(c) if c & 3 == 0 and (c & 0x1FFFFFFF) >= 0x200 else None
        if e is not None and e not in entries and well_formed(image, e):
            entries.add(e)
    try:
        analyse(image, sorted(entries))
    except AnalysisError:
        entries = {e for e in entries if well_formed(image, e)}

    facts["shell_entry_phys"] = shell_entry(m, image)
    facts["deliver_event_ret"] = 0
    facts["entries"] = sorted(entries)
    facts["executed"] = len(executed)
    return facts


def shell_entry(m, image):
    """The shell is what the start-up calls through a register, closest to the reset routine, once
    the kernel is in place and the A0/B0/C0 vectors are written; 0 when it shows no such call."""
    vectors_written = None
    for n, off in enumerate(m.stores):
        if off in (0xA0, 0xB0, 0xC0):
            vectors_written = n
    if vectors_written is None:
        return 0
    rom = [(depth, target & 0x1FFFFFFF) for depth, target, by_register, stores_before in m.calls
           if by_register and stores_before > vectors_written
           and ROM_PHYS <= target & 0x1FFFFFFF < ROM_PHYS + len(image.data)]
    if not rom:
        return 0
    top = min(depth for depth, _ in rom)
    return next(p for depth, p in rom if depth == top)


def main():
    ap = argparse.ArgumentParser(description="Finds the facts of a BIOS image for its translation.")
    ap.add_argument("--image", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--max-steps", type=int, default=DEFAULT_MAX_STEPS)
    ap.add_argument("--startup", default=STARTUP_PROGRAM)
    args = ap.parse_args()
    try:
        with open(args.image, "rb") as f:
            data = f.read()
        facts = discover(data, args.max_steps, args.startup)
    except (OSError, DiscoverError) as e:
        print(f"bios-discover: {e}", file=sys.stderr)
        return 1
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=1)
    os.replace(tmp, args.out)
    print(
        f"bios-discover: kernel 0x{facts['kbless_ram_lo']:X}-0x{facts['kbless_ram_hi']:X} "
        f"from 0x{facts['kbless_rom_off']:X}, shell 0x{facts['shell_entry_phys']:X}, "
        f"{len(facts['entries'])} entries, {facts['executed']} addresses run"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
