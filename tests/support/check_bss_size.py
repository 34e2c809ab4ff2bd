#!/usr/bin/env python3
"""Checks that a program's zero-initialised static data (.bss) stays within a bound.

    check_bss_size.py --binary PATH --limit-mib N

Reads the section table of the 64-bit little-endian ELF file and fails when its .bss section is
larger than N MiB, or when the file has none. Big rings and tables belong on the heap.
"""
import argparse
import struct
import sys

MIB = 1024 * 1024
ELF_MAGIC = b"\x7fELF"
ELFCLASS64 = 2
ELFDATA2LSB = 1


def section_sizes(path):
    """{section name: size in bytes} of a 64-bit little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != ELF_MAGIC or data[4] != ELFCLASS64 or data[5] != ELFDATA2LSB:
        raise ValueError(f"{path} is not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(i):
        # name offset, type, flags, address, file offset, size
        return struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)

    names_at = header(shstrndx)[4]
    sizes = {}
    for i in range(shnum):
        name_offset, _, _, _, _, size = header(i)
        start = names_at + name_offset
        name = data[start:data.index(b"\0", start)].decode("ascii", "replace")
        sizes[name] = size
    return sizes


def check(path, limit_mib):
    """(passed, message) for the .bss of `path` against `limit_mib`."""
    sizes = section_sizes(path)
    if ".bss" not in sizes:
        return False, f"{path} has no .bss section"
    size = sizes[".bss"]
    verdict = "within" if size <= limit_mib * MIB else "above"
    message = f".bss of {path}: {size} bytes ({size / MIB:.1f} MiB), {verdict} {limit_mib:g} MiB"
    return size <= limit_mib * MIB, message


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--limit-mib", type=float, required=True)
    args = parser.parse_args()
    try:
        passed, message = check(args.binary, args.limit_mib)
    except (OSError, ValueError) as error:
        print(f"check_bss_size: {error}", file=sys.stderr)
        return 1
    print(message)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
