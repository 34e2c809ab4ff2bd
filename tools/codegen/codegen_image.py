"""A BIOS image and its address model: where each guest address's code bytes live, under which
dispatch key it is found, and the identity values computed from the image."""

import binascii
import hashlib
import struct

ROM_PHYS = 0x1FC00000
ROM_KSEG1 = 0xBFC00000
RAM_MASK = 0x1FFFFF  # the 2 MiB of RAM repeat through the first 8 MiB
BIOS_IMAGE_SIZE = 0x80000


class ImageError(Exception):
    pass


class Window:
    """Code that the BIOS copies from its image into RAM and runs there."""

    def __init__(self, copy, image_size):
        if not (ROM_PHYS <= copy.rom_lo & 0x1FFFFFFF < copy.rom_hi & 0x1FFFFFFF <= ROM_PHYS + image_size):
            raise ImageError(f"copy '{copy.name}': ROM range 0x{copy.rom_lo:08X}-0x{copy.rom_hi:08X} is not in the image")
        self.name = copy.name
        self.rom_off = (copy.rom_lo & 0x1FFFFFFF) - ROM_PHYS
        self.size = (copy.rom_hi & 0x1FFFFFFF) - (copy.rom_lo & 0x1FFFFFFF)
        self.ram_lo = copy.ram_lo & RAM_MASK
        self.ram_hi = self.ram_lo + self.size
        self.runtime_base = copy.runtime_base & 0xE0000000
        self.dispatch_ram = copy.dispatch_ram
        if self.ram_hi > RAM_MASK + 1:
            raise ImageError(f"copy '{copy.name}': RAM range ends past 2 MiB")

    def has_ram(self, r):
        return self.ram_lo <= r < self.ram_hi

    def has_rom_off(self, off):
        return self.rom_off <= off < self.rom_off + self.size


class BiosImage:
    def __init__(self, data, copies):
        if len(data) != BIOS_IMAGE_SIZE:
            raise ImageError(f"BIOS image is {len(data)} bytes (expected {BIOS_IMAGE_SIZE})")
        self.data = bytes(data)
        self.kernel = None
        self.shell = None
        for c in copies:
            w = Window(c, len(data))
            if w.dispatch_ram:
                if self.kernel is not None:
                    raise ImageError("more than one copy keyed by RAM")
                self.kernel = w
            else:
                if self.shell is not None:
                    raise ImageError("more than one copy keyed by ROM")
                self.shell = w
        if self.kernel and self.shell and self.kernel.ram_lo < self.shell.ram_hi and self.shell.ram_lo < self.kernel.ram_hi:
            raise ImageError("the kernel and shell copies overlap in RAM")

    # ---- identity ----
    def crc32(self):
        return binascii.crc32(self.data) & 0xFFFFFFFF

    def wordsum(self):
        return sum(struct.unpack(f"<{len(self.data) // 4}I", self.data)) & 0xFFFFFFFF

    def sha256(self):
        return hashlib.sha256(self.data).hexdigest()

    # ---- address model ----
    def exec_addr(self, a):
        """The canonical address at which code for guest address a runs, or None when the image
        holds no code for it. ROM code runs in KSEG1; copied code at its copy's runtime base."""
        p = a & 0x1FFFFFFF
        if ROM_PHYS <= p < ROM_PHYS + len(self.data):
            off = p - ROM_PHYS
            for w in (self.kernel, self.shell):
                if w and w.has_rom_off(off):
                    return w.runtime_base | (w.ram_lo + off - w.rom_off)
            return ROM_KSEG1 | off
        if p < 0x800000:
            r = p & RAM_MASK
            for w in (self.kernel, self.shell):
                if w and w.has_ram(r):
                    return w.runtime_base | r
        return None

    def window_of(self, e):
        """The copy window that exec address e runs in, or None for ROM code."""
        if (e & 0x1FFFFFFF) >= ROM_PHYS:
            return None
        r = e & RAM_MASK
        for w in (self.kernel, self.shell):
            if w and w.has_ram(r):
                return w
        raise ImageError(f"0x{e:08X} is not code of this image")

    def image_offset(self, e):
        w = self.window_of(e)
        if w is None:
            return (e & 0x1FFFFFFF) - ROM_PHYS
        return w.rom_off + (e & RAM_MASK) - w.ram_lo

    def key(self, e):
        """Dispatch key: kernel code by its RAM address, everything else by its image address."""
        w = self.window_of(e)
        if w is not None and w.dispatch_ram:
            return e & RAM_MASK
        return ROM_PHYS + self.image_offset(e)

    def resume_addr(self, e):
        """The canonical resume address: the KSEG1 address of the code's bytes in the image."""
        return ROM_KSEG1 + self.image_offset(e)

    def in_rom(self, e):
        return self.window_of(e) is None

    def word_at(self, e):
        off = self.image_offset(e)
        if off + 4 > len(self.data):
            return None
        return struct.unpack_from("<I", self.data, off)[0]

    def rom_word(self, rom_addr):
        off = (rom_addr & 0x1FFFFFFF) - ROM_PHYS
        if not 0 <= off <= len(self.data) - 4:
            raise ImageError(f"0x{rom_addr:08X} is not an address in the image")
        return struct.unpack_from("<I", self.data, off)[0]
