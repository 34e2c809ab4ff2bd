#!/usr/bin/env python3
"""Writes the BIOS profile's additions from the link output's symbols: the kernel copy (stored in
the image, run from low RAM, keyed by its RAM address and checked by kernel bless), the A0/B0/C0
call tables (copied from ROM to RAM at start-up, function number in t1) and the runtime anchors
(the shell's ROM entry and the return address after DeliverEvent's handler call, inside the
kernel).

    bios_profile_extra.py --nm mipsel-linux-gnu-nm --elf openbios.elf --out extra.toml
"""

import argparse
import os
import subprocess

# Each table's ROM copy (the targets it starts with; the RAM copy the entries dispatch through is
# the absolute symbol of the same name with "_ram" appended, bios_start.S).
TABLES = (("a0_table", 0xA0, 0xC0), ("b0_table", 0xB0, 0x60), ("c0_table", 0xC0, 0x20))
T1 = 9


def symbols(nm, elf):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    return table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nm", required=True)
    ap.add_argument("--elf", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    syms = symbols(args.nm, args.elf)
    lines = ["# Written by guest/bios/bios_profile_extra.py from the link output; do not edit."]
    rom, ram, size = syms["__kernel_rom"], syms["__kernel_ram"], syms["__kernel_size"]
    lines += [
        "[[recompiler.address_model.copy]]",
        'name = "kernel"',
        f'rom_lo = "0x{rom:08X}"',
        f'rom_hi = "0x{rom + size:08X}"',
        f'ram_lo = "0x{ram & 0x1FFFFFFF:X}"',
        'runtime_base = "0x80000000"',
        'dispatch_key = "ram"',
        "kernel_bless = true",
        "",
    ]
    for name, vector, count in TABLES:
        lines += [
            "[[recompiler.bios_vectors]]",
            f'ram_addr = "0x{vector:X}"',
            f"index_reg = {T1}",
            f'table_rom_addr = "0x{syms[name]:08X}"',
            f"table_count = {count}",
            f'table_ram_addr = "0x{syms[name + "_ram"]:08X}"',
            "",
        ]
    lines += [
        "[recompiler.runtime_exports]",
        f'shell_entry_phys = "0x{syms["bios_shell"] & 0x1FFFFFFF:08X}"',
        f'deliver_event_ret = "0x{syms["deliver_event_ret"]:08X}"',
        "",
    ]
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
