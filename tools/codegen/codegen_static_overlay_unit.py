"""The static-overlay unit: compiled versions (variants) of code the game loads at run time,
with each variant's code ranges and the CRC-32 of their bytes, the entries sorted by address,
and the 65,536-slot open-addressing hash from an entry address to its index. The runtime accepts
a variant only while RAM still holds bytes with that checksum.

A game without translated overlay code gets the same unit with empty tables, so every game
executable carries one and its static initialiser binds it.
"""

import zlib
from dataclasses import dataclass, field

from codegen_emit import h32

HASH_SLOTS = 65536


class OverlayError(Exception):
    pass


@dataclass
class OverlayVariant:
    ranges: list  # (guest address, length in bytes) pairs, in checksum order
    checksum: int  # CRC-32 of the ranges' bytes concatenated in order
    fn: str  # the generated function (body, resume wrapper, alias entry or fragment)


@dataclass
class OverlayEntry:
    address: int  # KSEG0
    variants: list = field(default_factory=list)


def variant_checksum(image_bytes, base, ranges):
    """The CRC-32 of the bytes of the ranges, read from an image loaded at base."""
    crc = 0
    for a, n in ranges:
        off = (a & 0x1FFFFFFF) - (base & 0x1FFFFFFF)
        if off < 0 or off + n > len(image_bytes):
            raise OverlayError(f"range 0x{a:08X}+0x{n:X} lies outside the overlay image")
        crc = zlib.crc32(image_bytes[off : off + n], crc)
    return crc & 0xFFFFFFFF


def hash_slot(address):
    """Home slot of an entry address: the runtime probes from here."""
    h = ((address >> 2) * 0x9E3779B1) & 0xFFFFFFFF
    return (h ^ (h >> 15)) & (HASH_SLOTS - 1)


def fill_hash(addresses):
    """The (address, index) slots of the hash, filled with linear probing in index order."""
    if len(addresses) >= HASH_SLOTS:
        raise OverlayError(f"{len(addresses)} overlay entries do not fit the hash")
    slot_addr = [0] * HASH_SLOTS
    slot_idx = [0] * HASH_SLOTS
    for n, a in enumerate(addresses):
        s = hash_slot(a)
        while slot_addr[s] != 0:
            s = (s + 1) & (HASH_SLOTS - 1)
        slot_addr[s] = a
        slot_idx[s] = n
    return slot_addr, slot_idx


def check_entries(entries):
    addresses = [e.address for e in entries]
    if addresses != sorted(set(addresses)):
        raise OverlayError("overlay entries must be unique and sorted by address")
    for e in entries:
        if not 0x80000000 <= e.address < 0xA0000000 or e.address & 3:
            raise OverlayError(f"overlay entry 0x{e.address:08X} is not a KSEG0 word address")
        for v in e.variants:
            if not 1 <= len(v.ranges) <= 4096:
                raise OverlayError(f"overlay entry 0x{e.address:08X} has a variant with {len(v.ranges)} ranges")


def sparse_table(name, slots):
    """A 65,536-slot table written as its nonzero slots (the rest stay zero)."""
    out = [f"extern const uint32_t {name}[{HASH_SLOTS}];", f"const uint32_t {name}[{HASH_SLOTS}] = {{"]
    # Values up to the last nonzero slot; the slots after it are zero-initialised.
    used = [s for s, v in enumerate(slots) if v]
    last = used[-1] + 1 if used else 0
    for n in range(0, last, 8):
        out.append("    " + ", ".join(h32(v) for v in slots[n : min(n + 8, last)]) + ",")
    out.append("};\n")
    return out


def emit_static_overlay_unit(entries, declared=()):
    """C++ text of the unit; functions named by variants and not in declared are declared here."""
    check_entries(entries)
    out = ["// The static-overlay unit.", '#include "psx/core/psx_overlay_tables.h"', '#include "psx_guest_calls.h"', ""]
    fns = sorted({v.fn for e in entries for v in e.variants} - set(declared))
    out += [f"void {f}(CPUState* ctx);" for f in fns] + ([""] if fns else [])

    variants = []
    for e in entries:
        for v in e.variants:
            n = len(variants)
            variants.append((n, v))
            out.append(f"static const PsxCodeRange psx_ov_static_ranges_{n}[] = {{")
            out += [f"    {{{h32(a)}, {h32(length)}}}," for a, length in v.ranges]
            out.append("};")
    out.append("")

    # Empty tables keep one zero row: C++ has no zero-length arrays; the counts say 0.
    out.append("extern const PsxOverlayEntry psx_ov_entries[];")
    out.append("const PsxOverlayEntry psx_ov_entries[] = {")
    first = 0
    for e in entries:
        out.append(f"    {{{h32(e.address)}, {first}u, {len(e.variants)}u}},")
        first += len(e.variants)
    if not entries:
        out.append("    {0u, 0u, 0u},")
    out.append("};\n")

    out.append("extern const PsxOverlayVariant psx_ov_variants[];")
    out.append("const PsxOverlayVariant psx_ov_variants[] = {")
    for n, v in variants:
        out.append(f"    {{psx_ov_static_ranges_{n}, {len(v.ranges)}u, {h32(v.checksum)}, {v.fn}}},")
    if not variants:
        out.append("    {nullptr, 0u, 0u, nullptr},")
    out.append("};\n")

    slot_addr, slot_idx = fill_hash([e.address for e in entries])
    out += sparse_table("psx_ov_hash_addr", slot_addr)
    out += sparse_table("psx_ov_hash_idx", slot_idx)

    out.append("extern const PsxOverlayUnit psx_ov_unit;")
    out.append("const PsxOverlayUnit psx_ov_unit = {")
    out.append(f"    psx_ov_entries, {len(entries)}u, psx_ov_variants, psx_ov_hash_addr, psx_ov_hash_idx,")
    out.append("};\n")

    out.append("namespace {")
    out.append("// Before main: marks the code convention and binds this unit's tables.")
    out.append("struct overlay_unit_bind {")
    out.append("    overlay_unit_bind() {")
    out.append("        psx_cps_mark_game_ctor();")
    out.append("        psx_overlay_unit_bind(&psx_ov_unit);")
    out.append("    }")
    out.append("} overlay_unit_bind_instance;")
    out.append("} // namespace")
    return "\n".join(out) + "\n"
