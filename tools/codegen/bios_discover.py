#!/usr/bin/env python3
"""Finds, from a raw 512 KiB BIOS image alone, what the code generator needs to translate it.

    bios-discover --image BIOS.BIN --out FACTS.json [--max-steps N]

A player's image carries no symbols and no layout of ours, so the facts come from the image itself:

- its own start-up, run here instruction by instruction with no disc and a bounded number of
  steps: the bytes it copies from ROM into low RAM (the largest such copy is the kernel), the
  kernel words it changes afterwards (the patch ranges), where it enters the shell, every address
  it executes and every call target it reaches;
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
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from codegen_analysis import AnalysisError, analyse  # noqa: E402
from codegen_image import BIOS_IMAGE_SIZE, ROM_KSEG1, ROM_PHYS, BiosImage  # noqa: E402
from codegen_profile import AddrCopy  # noqa: E402

RAM_SIZE = 0x200000
RAM_MASK = RAM_SIZE - 1
SCRATCH_PHYS = 0x1F800000
SCRATCH_SIZE = 0x400
RESET_VECTOR = 0xBFC00000
EXCEPTION_VECTOR = 0xBFC00180
RAM_EXCEPTION_VECTOR = 0x80000080
# The low RAM the kernel lives in and whose words are searched for code pointers.
KERNEL_AREA = 0x10000
DEFAULT_MAX_STEPS = 4_000_000
# The copy whose bytes the start-up took from ROM must be at least this long to be the kernel.
MIN_KERNEL_COPY = 0x100
REG_RA = 31
SR_BEV = 1 << 22
M32 = 0xFFFFFFFF


class DiscoverError(Exception):
    pass


def s16(v):
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    return v - 0x100000000 if v & 0x80000000 else v


class Machine:
    """The start-up's view of the console: ROM, RAM and the scratchpad; device registers read as 0
    and ignore writes. Every RAM byte remembers the ROM offset of the last value copied into it."""

    def __init__(self, rom):
        self.rom = rom
        self.ram = bytearray(RAM_SIZE)
        self.scratch = bytearray(SCRATCH_SIZE)
        self.src = {}  # RAM offset -> ROM offset of the last value copied there
        self.stores = []  # (RAM offset, length) of stores not copied from ROM, in order
        self.gpr = [0] * 32
        self.taint = [None] * 32  # ROM offset a register's value was loaded from
        self.hi = self.lo = 0
        self.sr = SR_BEV
        self.cause = self.epc = 0
        self.executed = set()
        self.calls = []  # (depth, target, by register) in order
        self.depth = 0
        self.returns = []  # return addresses of the open calls

    def region(self, a):
        p = a & 0x1FFFFFFF
        if p < 0x800000:
            return self.ram, p & RAM_MASK, True
        if ROM_PHYS <= p < ROM_PHYS + len(self.rom):
            return self.rom, p - ROM_PHYS, False
        if SCRATCH_PHYS <= p < SCRATCH_PHYS + SCRATCH_SIZE:
            return self.scratch, p - SCRATCH_PHYS, False
        return None, 0, False

    def load(self, a, n):
        mem, off, _ = self.region(a)
        if mem is None:
            return 0, None
        v = int.from_bytes(mem[off : off + n], "little")
        return v, (off if mem is self.rom else None)

    def store(self, a, n, v, taint):
        mem, off, is_ram = self.region(a)
        if mem is None or mem is self.rom:
            return
        mem[off : off + n] = (v & ((1 << (8 * n)) - 1)).to_bytes(n, "little")
        if not is_ram:
            return
        # A copied byte keeps its source when written again later: the copy stays whole, and
        # the bytes changed after it are found by comparing the copy with the image.
        if taint is not None:
            for i in range(n):
                self.src[off + i] = taint + i
        else:
            self.stores.append((off, n))

    def fetch(self, pc):
        mem, off, _ = self.region(pc)
        if mem is None or pc & 3:
            return None
        return struct.unpack_from("<I", mem, off)[0]

    def exception(self, pc, code, in_delay):
        self.epc = (pc - 4) & M32 if in_delay else pc
        self.cause = (code << 2) | (0x80000000 if in_delay else 0)
        self.sr = (self.sr & ~0x3F) | ((self.sr << 2) & 0x3C)
        return EXCEPTION_VECTOR if self.sr & SR_BEV else RAM_EXCEPTION_VECTOR

    def run(self, max_steps):
        pc, npc = RESET_VECTOR, RESET_VECTOR + 4
        g = self.gpr
        t = self.taint
        for _ in range(max_steps):
            w = self.fetch(pc)
            if w is None:
                return
            self.executed.add(pc)
            in_delay = npc != pc + 4
            nnpc = (npc + 4) & M32
            op = w >> 26
            rs = (w >> 21) & 31
            rt = (w >> 16) & 31
            rd = (w >> 11) & 31
            imm = w & 0xFFFF
            dest = None  # register written by this instruction, and its taint
            val = 0
            tv = None
            if op == 0:
                fn = w & 63
                sa = (w >> 6) & 31
                a, b = g[rs], g[rt]
                dest = rd
                if fn == 0x00:
                    val = (b << sa) & M32
                elif fn == 0x02:
                    val = b >> sa
                elif fn == 0x03:
                    val = (s32(b) >> sa) & M32
                elif fn == 0x04:
                    val = (b << (a & 31)) & M32
                elif fn == 0x06:
                    val = b >> (a & 31)
                elif fn == 0x07:
                    val = (s32(b) >> (a & 31)) & M32
                elif fn in (0x08, 0x09):
                    nnpc = a
                    if fn == 0x09:
                        val = (pc + 8) & M32
                        self.call(a, True, val)
                    else:
                        dest = None
                        self.leave(a)
                elif fn == 0x0C or fn == 0x0D:
                    dest = None
                    npc = self.exception(pc, 8 if fn == 0x0C else 9, in_delay)
                    pc, npc = npc, npc + 4
                    continue
                elif fn == 0x10:
                    val = self.hi
                elif fn == 0x11:
                    self.hi, dest = a, None
                elif fn == 0x12:
                    val = self.lo
                elif fn == 0x13:
                    self.lo, dest = a, None
                elif fn in (0x18, 0x19):
                    p = s32(a) * s32(b) if fn == 0x18 else a * b
                    self.lo, self.hi, dest = p & M32, (p >> 32) & M32, None
                elif fn in (0x1A, 0x1B):
                    dest = None
                    if fn == 0x1A:
                        x, y = s32(a), s32(b)
                        if y == 0:
                            self.lo, self.hi = (1 if x < 0 else M32), a
                        else:
                            q = abs(x) // abs(y) * (1 if (x < 0) == (y < 0) else -1)
                            self.lo, self.hi = q & M32, (x - q * y) & M32
                    elif b == 0:
                        self.lo, self.hi = M32, a
                    else:
                        self.lo, self.hi = a // b, a % b
                elif fn in (0x20, 0x21):
                    val = (a + b) & M32
                    if b == 0:
                        tv = t[rs]
                    elif a == 0:
                        tv = t[rt]
                elif fn in (0x22, 0x23):
                    val = (a - b) & M32
                elif fn == 0x24:
                    val = a & b
                elif fn == 0x25:
                    val = a | b
                    if b == 0:
                        tv = t[rs]
                    elif a == 0:
                        tv = t[rt]
                elif fn == 0x26:
                    val = a ^ b
                elif fn == 0x27:
                    val = (a | b) ^ M32
                elif fn == 0x2A:
                    val = 1 if s32(a) < s32(b) else 0
                elif fn == 0x2B:
                    val = 1 if a < b else 0
                else:
                    return
            elif op == 1:
                a = s32(g[rs])
                taken = a < 0 if rt & 1 == 0 else a >= 0
                if rt & 0x10:
                    dest, val = REG_RA, (pc + 8) & M32
                if taken:
                    nnpc = (npc + (s16(imm) << 2)) & M32
                    if rt & 0x10:
                        self.call(nnpc, False, val)
            elif op in (2, 3):
                nnpc = (npc & 0xF0000000) | ((w & 0x3FFFFFF) << 2)
                if op == 3:
                    dest, val = REG_RA, (pc + 8) & M32
                    self.call(nnpc, False, val)
            elif 4 <= op <= 7:
                a, b = g[rs], g[rt]
                taken = (
                    a == b if op == 4 else a != b if op == 5 else s32(a) <= 0 if op == 6 else s32(a) > 0
                )
                if taken:
                    nnpc = (npc + (s16(imm) << 2)) & M32
            elif 8 <= op <= 0xF:
                a = g[rs]
                se = s16(imm) & M32
                dest = rt
                if op in (8, 9):
                    val = (a + se) & M32
                    if imm == 0:
                        tv = t[rs]
                elif op == 0xA:
                    val = 1 if s32(a) < s16(imm) else 0
                elif op == 0xB:
                    val = 1 if a < se else 0
                elif op == 0xC:
                    val = a & imm
                elif op == 0xD:
                    val = a | imm
                elif op == 0xE:
                    val = a ^ imm
                else:
                    val = imm << 16
            elif op == 0x10:
                sub = rs
                if sub == 0:  # MFC0
                    dest = rt
                    val = {12: self.sr, 13: self.cause, 14: self.epc}.get(rd, 0)
                elif sub == 4:  # MTC0
                    if rd == 12:
                        self.sr = g[rt]
                    elif rd == 13:
                        self.cause = g[rt]
                elif w & 0x3F == 0x10:  # RFE
                    self.sr = (self.sr & ~0xF) | ((self.sr >> 2) & 0xF)
            elif op == 0x12:
                pass  # the GTE: nothing the start-up's copies depend on
            elif 0x20 <= op <= 0x26:
                a = (g[rs] + s16(imm)) & M32
                dest = rt
                if op == 0x22 or op == 0x26:  # LWL/LWR merge: no plain copy
                    al = a & ~3
                    v, _ = self.load(al, 4)
                    sh = (a & 3) * 8
                    old = g[rt]
                    if op == 0x22:
                        val = ((v << (24 - sh)) | (old & ((1 << (24 - sh)) - 1))) & M32
                    else:
                        val = (v >> sh) | (old & ~(M32 >> sh) & M32)
                else:
                    n = {0x20: 1, 0x21: 2, 0x23: 4, 0x24: 1, 0x25: 2}[op]
                    v, tv = self.load(a, n)
                    if op == 0x20:
                        v = (v - 0x100 if v & 0x80 else v) & M32
                    elif op == 0x21:
                        v = s16(v) & M32
                    val = v
            elif op in (0x28, 0x29, 0x2B):
                a = (g[rs] + s16(imm)) & M32
                n = {0x28: 1, 0x29: 2, 0x2B: 4}[op]
                self.store(a, n, g[rt], t[rt])
            elif op in (0x2A, 0x2E):
                a = (g[rs] + s16(imm)) & M32
                self.store(a & ~3, 4, 0, None)  # partial word: recorded as changed, not copied
            elif op in (0x32, 0x3A):
                pass  # LWC2/SWC2
            else:
                return
            if dest:
                g[dest] = val
                t[dest] = tv
            pc, npc = npc, nnpc

    def call(self, target, by_register, ret):
        self.depth += 1
        self.returns.append(ret)
        self.calls.append((self.depth, target, by_register, len(self.stores)))

    def leave(self, target):
        if self.returns and self.returns[-1] == target:
            self.returns.pop()
            self.depth -= 1


def copy_runs(src):
    """[ram_lo, ram_hi, rom_off] of the runs of RAM bytes whose values were copied in order from
    consecutive ROM bytes."""
    runs = []
    for off in sorted(src):
        r = src[off]
        if runs and runs[-1][1] == off and runs[-1][2] + (off - runs[-1][0]) == r:
            runs[-1][1] = off + 1
        else:
            runs.append([off, off + 1, r])
    return runs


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


def discover(data, max_steps):
    if len(data) != BIOS_IMAGE_SIZE:
        raise DiscoverError(f"the image is {len(data)} bytes (expected {BIOS_IMAGE_SIZE})")
    m = Machine(data)
    m.run(max_steps)
    runs = [r for r in copy_runs(m.src) if r[1] - r[0] >= MIN_KERNEL_COPY]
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
    for n, (off, _) in enumerate(m.stores):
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
    args = ap.parse_args()
    try:
        with open(args.image, "rb") as f:
            data = f.read()
        facts = discover(data, args.max_steps)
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
