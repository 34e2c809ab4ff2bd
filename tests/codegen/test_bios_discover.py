"""Discovery of a BIOS image's facts from the image alone (tools/codegen/bios_discover.py, its
start-up run by the build's bios-startup, named by FENWARP_BIOS_STARTUP): on a small
hand-assembled start-up, and on our BIOS built in two link orders, whose facts must make a unit
whose records hold what the runtime checks of them and equal those the bundled unit was built
with."""

import binascii
import hashlib
import os
import re
import struct
import subprocess
import sys
import unittest

SOURCE_DIR = os.environ.get(
    "FENWARP_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "codegen"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bios_discover import discover  # noqa: E402
from codegen_analysis import analyse  # noqa: E402
from codegen_bios_unit import emit_unit  # noqa: E402
from codegen_image import BiosImage  # noqa: E402
from fenwarp_bios import profile_of  # noqa: E402
from test_codegen import NOP, Rom, addu, beq, i_type, j_type, jr, lw, r_type  # noqa: E402

T0, T1, T2, T3, A0 = 8, 9, 10, 11, 4
KERNEL_ROM, KERNEL_RAM, KERNEL_SIZE = 0x10000, 0x500, 0x200
SHELL = 0x400
STEPS = 20000
STARTUP = os.environ.get("FENWARP_BIOS_STARTUP", "")


def lui(rt, imm):
    return i_type(0x0F, 0, rt, imm)


def ori(rt, rs, imm):
    return i_type(0x0D, rs, rt, imm)


def addiu(rt, rs, imm):
    return i_type(0x09, rs, rt, imm)


def sw(rt, off, base):
    return i_type(0x2B, base, rt, off)


def jalr(rs):
    return r_type(0x09, rs=rs, rd=31)


def startup_rom():
    """Reset copies 0x200 kernel bytes from ROM 0x10000 to RAM 0x500 word by word, then changes
    the kernel word at 0x600, writes the three call vectors and calls the shell at ROM 0x400
    through a register; the shell idles."""
    rom = Rom()
    code = [
        lui(T0, 0xBFC1), lui(T1, 0x8000), ori(T1, T1, KERNEL_RAM), addiu(T2, T0, KERNEL_SIZE),
        # loop: copy one word
        lw(T3, 0, T0), NOP, sw(T3, 0, T1), addiu(T0, T0, 4), addiu(T1, T1, 4),
        i_type(0x05, T0, T2, -6 & 0xFFFF), NOP,
        lui(T1, 0x8000), addiu(T3, 0, 0x1234), sw(T3, 0x600, T1),
        sw(T3, 0xA0, T1), sw(T3, 0xB0, T1), sw(T3, 0xC0, T1),
        lui(T0, 0xBFC0), ori(T0, T0, SHELL), jalr(T0), NOP, beq(0, 0, -1), NOP,
    ]
    rom.put(0, *code)
    rom.put(0x180, jr(26), NOP)
    rom.put(SHELL, beq(0, 0, -1), NOP)
    # The kernel: a function at 0x500 and one at 0x600 (whose first word the start-up changes).
    rom.put(KERNEL_ROM, addu(2, A0, 0), jr(31), NOP)
    rom.put(KERNEL_ROM + 0x100, jr(31), NOP)
    rom.put(0x3000, 0x80000500, 0x80000600)  # a call table pointing at both
    return rom


class SyntheticStartupTest(unittest.TestCase):
    def test_copy_patch_shell_and_entries(self):
        facts = discover(bytes(startup_rom().data), STEPS, STARTUP)
        self.assertEqual((facts["kbless_ram_lo"], facts["kbless_ram_hi"], facts["kbless_rom_off"]),
                         (KERNEL_RAM, KERNEL_RAM + KERNEL_SIZE, KERNEL_ROM))
        self.assertEqual(facts["kernel_patch_ranges"], [[0x600, 0x604]])
        self.assertEqual(facts["shell_entry_phys"], 0x1FC00000 + SHELL)
        self.assertEqual(facts["deliver_event_ret"], 0)
        for entry in (0xBFC00000, 0xBFC00180, 0xBFC00000 + SHELL, 0x80000500, 0x80000600):
            self.assertIn(entry, facts["entries"])

    def test_no_copy_no_kernel(self):
        rom = Rom().put(0, beq(0, 0, -1), NOP).put(0x180, jr(26), NOP)
        facts = discover(bytes(rom.data), STEPS, STARTUP)
        self.assertEqual((facts["kbless_ram_lo"], facts["kbless_ram_hi"], facts["shell_entry_phys"]), (0, 0, 0))
        self.assertEqual(facts["kernel_patch_ranges"], [])


def unit_records(data, label):
    """The image record, kernel bodies and patch ranges of the unit made from the discovered facts."""
    facts = discover(data, 4_000_000, STARTUP)
    prof = profile_of(facts, label, "player.bin")
    image = BiosImage(data, prof.copies)
    prog = analyse(image, facts["entries"])
    text = emit_unit(prog, "P", prof, "player.bin", 1, bundled=False)[0]
    record = re.search(r"const PsxBiosImage P_psx_bios_image = \{(.*?)\};", text, re.S).group(1)
    fields = [f.split("//")[0].strip().rstrip(",") for f in record.strip().splitlines()]
    bodies = [tuple(int(x, 16) for x in m) for m in
              re.findall(r"\{(0x[0-9A-F]+)u, (0x[0-9A-F]+)u, (0x[0-9A-F]+)u\},", text.split("P_kernel_bodies[] = {")[1]
                         .split("};")[0])]
    return facts, fields, bodies


@unittest.skipUnless(os.environ.get("FENWARP_BIOS_IMAGES"), "needs FENWARP_BIOS_IMAGES")
class OurImagesTest(unittest.TestCase):
    def test_records_hold_what_the_runtime_checks(self):
        for path in os.environ["FENWARP_BIOS_IMAGES"].split(os.pathsep):
            with self.subTest(path), open(path, "rb") as f:
                data = f.read()
                facts, fields, bodies = unit_records(data, "SCPH-1001")
                lo, hi, rom_off = facts["kbless_ram_lo"], facts["kbless_ram_hi"], facts["kbless_rom_off"]
                self.assertLess(lo, hi)
                self.assertLessEqual(rom_off + (hi - lo), len(data))
                self.assertNotEqual(facts["shell_entry_phys"], 0)
                values = [int(v.rstrip("u"), 16) for v in fields[:8]]
                self.assertEqual(values, [lo, hi, rom_off, facts["shell_entry_phys"], 0, len(data),
                                          binascii.crc32(data),
                                          sum(struct.unpack(f"<{len(data) // 4}I", data)) & 0xFFFFFFFF])
                self.assertEqual(fields[8:], [f'"{hashlib.sha256(data).hexdigest()}"', '"SCPH-1001"', "0"])
                entries = [e for e, _, _ in bodies]
                self.assertEqual(entries, sorted(set(entries)))
                for e, start, end in bodies:
                    self.assertTrue(start <= e < end and lo <= start and end <= hi, hex(e))
                previous = 0
                for start, end in facts["kernel_patch_ranges"]:
                    self.assertTrue(previous <= start < end and lo <= start and end <= hi)
                    previous = end


def bundled_record(path):
    """The image record's kernel copy and shell entry, and the patch ranges, of the bundled unit's
    generated source."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    names = ("kbless_ram_lo", "kbless_ram_hi", "kbless_rom_off", "shell_entry_phys")
    record = {n: int(re.search(r"(0x[0-9A-F]+)u, // " + n + "\n", text).group(1), 16) for n in names}
    ranges = re.search(r"_kernel_patch_ranges\[\] = \{(.*?)\};", text, re.S)
    record["kernel_patch_ranges"] = [[int(a, 16), int(b, 16)] for a, b in
                                     re.findall(r"\{(0x[0-9A-F]+)u, (0x[0-9A-F]+)u\}", ranges.group(1))] if ranges else []
    return record


class StartupProgramTest(unittest.TestCase):
    def test_needs_no_library_of_the_build(self):
        """The toolchain is copied with the program: the runner's own libraries are linked in."""
        out = subprocess.run(["ldd", STARTUP], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            self.assertNotIn("not found", line)
            path = line.split("=>")[-1].split("(")[0].strip()
            if path.startswith("/"):
                self.assertTrue(path.startswith(("/lib", "/usr/lib")), line)


@unittest.skipUnless(os.environ.get("FENWARP_BUNDLED_UNIT"), "needs FENWARP_BUNDLED_UNIT")
class BundledImageTest(unittest.TestCase):
    def test_finds_the_facts_the_bundled_unit_was_built_with(self):
        with open(os.environ["FENWARP_BIOS_IMAGES"].split(os.pathsep)[0], "rb") as f:
            facts = discover(f.read(), 4_000_000, STARTUP)
        want = bundled_record(os.environ["FENWARP_BUNDLED_UNIT"])
        self.assertEqual({k: facts[k] for k in want}, want)
        self.assertEqual(facts["deliver_event_ret"], 0)  # never guessed


if __name__ == "__main__":
    unittest.main()
