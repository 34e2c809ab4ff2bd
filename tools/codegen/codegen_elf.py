"""Function symbols of a little-endian ELF32 file (a guest image's link output)."""

import struct


class ElfError(Exception):
    pass


STT_FUNC = 2
SHT_SYMTAB = 2


def function_symbols(path):
    """{name: address} of every defined function symbol."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ElfError(f"{path}: not a little-endian 32-bit ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + n * shentsize) for n in range(shnum)]
    out = {}
    for sh in sections:
        if sh[1] != SHT_SYMTAB:
            continue
        strtab = sections[sh[6]]
        str_off = strtab[4]
        for n in range(sh[5] // 16):
            name_off, value, _size, info, _other, shndx = struct.unpack_from("<IIIBBH", data, sh[4] + n * 16)
            if info & 0xF != STT_FUNC or shndx == 0:
                continue
            end = data.index(b"\0", str_off + name_off)
            out[data[str_off + name_off : end].decode()] = value
    return out


PT_LOAD = 1


def elf_entry_and_load(path):
    """(entry point, lowest address of a loaded segment with bytes in the file)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ElfError(f"{path}: not a little-endian 32-bit ELF file")
    entry, phoff = struct.unpack_from("<II", data, 0x18)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x2A)
    loads = []
    for n in range(phnum):
        p_type, _off, vaddr, _paddr, filesz = struct.unpack_from("<IIIII", data, phoff + n * phentsize)
        if p_type == PT_LOAD and filesz:
            loads.append(vaddr)
    if not loads:
        raise ElfError(f"{path}: no loaded segment")
    return entry, min(loads)
