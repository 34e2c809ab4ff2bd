"""Unit tests of the guest code generator (tools/codegen) on small hand-assembled images."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "FENWARP_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "codegen"))

import codegen_mips as mips  # noqa: E402
from codegen_analysis import AnalysisError, analyse  # noqa: E402
from codegen_bios_unit import c_string, emit_registry, emit_unit  # noqa: E402
from codegen_image import BiosImage  # noqa: E402
from codegen_profile import ProfileError, load_profile, parse_hex  # noqa: E402

ZERO, V0, V1, A0, A1, T0, T1, SP, RA = 0, 2, 3, 4, 5, 8, 9, 29, 31
NOP = 0


def r_type(funct, rs=0, rt=0, rd=0, sa=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct


def i_type(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def j_type(op, target):
    return (op << 26) | ((target >> 2) & 0x03FFFFFF)


def lw(rt, off, base):
    return i_type(0x23, base, rt, off)


def jr(rs):
    return r_type(0x08, rs=rs)


def beq(rs, rt, words):
    return i_type(0x04, rs, rt, words)


def addu(rd, rs, rt):
    return r_type(0x21, rs, rt, rd)


SYSCALL = r_type(0x0C)
BREAK = r_type(0x0D)


class Rom:
    """A 512 KiB image assembled word by word at ROM offsets."""

    def __init__(self):
        self.data = bytearray(0x80000)

    def put(self, off, *words):
        for n, w in enumerate(words):
            struct.pack_into("<I", self.data, off + 4 * n, w & 0xFFFFFFFF)
        return self


def profile_text(extra="", seeds="seeds.txt"):
    return f"""
[program]
name = "test"
id = "TESTBIOS"
rom = "rom.bin"
load_address = "0xBFC00000"
text_size = "0x80000"

[recompiler]
seeds = "{seeds}"
{extra}
"""


class TempProject:
    """A folder with a .gitignore (the project root), an image, a seed list and a profile."""

    def __init__(self, rom, extra="", seeds=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        open(os.path.join(self.dir, ".gitignore"), "w").close()
        with open(os.path.join(self.dir, "rom.bin"), "wb") as f:
            f.write(rom.data)
        with open(os.path.join(self.dir, "seeds.txt"), "w") as f:
            f.write("# seeds\n" + "".join(f"0x{s:08X}\n" for s in seeds))
        self.profile = os.path.join(self.dir, "bios.toml")
        with open(self.profile, "w") as f:
            f.write(profile_text(extra))

    def close(self):
        self.tmp.cleanup()


COPIES = """
[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0xBFC01000"
rom_hi = "0xBFC01100"
ram_lo = "0x500"
runtime_base = "0x0"
dispatch_key = "ram"
kernel_bless = true

[[recompiler.address_model.copy]]
name = "shell"
rom_lo = "0xBFC02000"
rom_hi = "0xBFC02010"
ram_lo = "0x30000"
runtime_base = "0x80000000"
dispatch_key = "rom"

[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC03000"
table_count = 2

[recompiler.runtime_exports]
shell_entry_phys = "0x30000"

[recompiler.fenwarp]
kernel_patch_ranges = [["0x550", "0x554"]]
restore_state_escape = ["0xBFC00100"]
"""


def kernel_rom():
    """Reset calls a ROM function; the kernel copy holds a function with a branch and a SYSCALL;
    the shell copy a leaf; the vector table points at the kernel function and at RAM outside the
    image."""
    rom = Rom()
    rom.put(0x000, j_type(0x03, 0xBFC00100), NOP, jr(ZERO), NOP)
    rom.put(0x180, BREAK)
    rom.put(0x100, addu(V0, A0, ZERO), jr(RA), NOP)
    # Kernel function at RAM 0x540 (image offset 0x1040).
    rom.put(0x1040, beq(A0, ZERO, 2), NOP, SYSCALL, jr(RA), NOP)
    # A ROM function jumping to the kernel's bytes in ROM: its copy at RAM 0x560 needs code.
    rom.put(0x200, j_type(0x02, 0xBFC01060), NOP)
    rom.put(0x1060, jr(RA), NOP)
    rom.put(0x2000, jr(RA), NOP)
    rom.put(0x3000, 0x00000540, 0x80010000)
    return rom


def read_image(prof):
    with open(prof.rom_path, "rb") as f:
        return BiosImage(f.read(), prof.copies)


class DecodeTest(unittest.TestCase):
    def test_table(self):
        cases = [
            (lw(V0, 4, A0), "lw", mips.SEQ, {A0}, {V0}),
            (NOP, "sll", mips.SEQ, set(), set()),
            (jr(RA), "jr", mips.JUMP_REG, {RA}, set()),
            (j_type(0x03, 0x100), "jal", mips.CALL, set(), {RA}),
            (i_type(0x01, A0, 0x11, 3), "bgezal", mips.BRANCH_LINK, {A0}, {RA}),
            (i_type(0x01, A0, 0x05, 3), "reserved", mips.RESERVED, set(), set()),
            (0x9C000000, "reserved", mips.RESERVED, set(), set()),  # opcode 27h
            (0x4C000000, "cop3", mips.REFUSED, set(), set()),  # no coprocessor 3: SR decides
            (0xC4000000, "lwc1", mips.REFUSED, set(), set()),
            (0xEC000000, "swc3", mips.REFUSED, set(), set()),
            (0x42000010, "rfe", mips.SEQ, set(), set()),
            (0x42000001, "tlbr", mips.REFUSED, set(), set()),
            (0x42000008, "tlbp", mips.REFUSED, set(), set()),
            (0x40085000, "mfc0", mips.REFUSED, set(), set()),  # register 10
            (0x4048F800, "cfc0", mips.REFUSED, set(), set()),  # register 63
            (0x43E00000, "cop0", mips.REFUSED, set(), set()),  # a command other than RFE
            (0x40280000, "cop0", mips.REFUSED, set(), set()),  # no move or branch uses rs 1
            (0x41010000, "bc0t", mips.REFUSED, set(), set()),
            (0xE0000000, "swc0", mips.REFUSED, set(), set()),
            (0x40088000, "mfc0", mips.SEQ, set(), {T0}),  # register 16 reads without an exception
            (r_type(0x03, rt=T0, rd=T0, sa=3), "sra", mips.SEQ, {T0}, {T0}),
            (r_type(0x0F), "special_nop", mips.SEQ, set(), set()),
            (0x4A180001, "cop2", mips.SEQ, set(), set()),
            (i_type(0x22, A0, T0, 1), "lwl", mips.SEQ, {A0, T0}, {T0}),
            (r_type(0x09, rs=T0, rd=RA), "jalr", mips.CALL_REG, {T0}, {RA}),
        ]
        for word, name, kind, reads, writes in cases:
            with self.subTest(word=f"0x{word:08X}"):
                i = mips.decode(0xBFC00000, word)
                self.assertEqual((i.name, i.kind, set(i.reads), set(i.writes)), (name, kind, reads, writes))

    def test_break_code_field(self):
        self.assertEqual(mips.decode(0, 0x0000048D).code20, 0x12)


class ProfileTest(unittest.TestCase):
    def test_parse_hex(self):
        for text, value in (("0x1F", 0x1F), ("1f", 0x1F), ("  0XBFC00000", 0xBFC00000), ("-1", 0xFFFFFFFF), ("12zz", 0x12)):
            self.assertEqual(parse_hex(text, "f"), value)
        for bad in ("zz", "", "0x100000000"):
            with self.assertRaises(ProfileError):
                parse_hex(bad, "f")

    def load(self, text):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, ".gitignore"), "w").close()
            path = os.path.join(d, "p.toml")
            with open(path, "w") as f:
                f.write(text)
            return load_profile(path)

    def test_game_table_and_defaults(self):
        p = self.load(profile_text().replace("[program]", "[game]"))
        self.assertEqual(p.entry_pc, 0xBFC00000)
        self.assertEqual(p.id, "TESTBIOS")

    def test_refusals(self):
        cases = {
            "runtime table": profile_text() + "\n[runtime]\nx = 1\n",
            "normalize mask": profile_text("[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\""),
            "dispatch key": profile_text(COPIES.replace('dispatch_key = "rom"', 'dispatch_key = "both"')),
            "overlapping patch ranges": profile_text(
                '[recompiler.fenwarp]\nkernel_patch_ranges = [["0x550", "0x560"], ["0x55C", "0x570"]]'
            ),
            "no seeds": profile_text().replace('seeds = "seeds.txt"', ""),
        }
        for what, text in cases.items():
            with self.subTest(what), self.assertRaises(ProfileError):
                self.load(text)


class AnalysisTest(unittest.TestCase):
    def image(self, rom, copies=()):
        return BiosImage(rom.data, copies)

    def test_hazards_refused(self):
        cases = {
            "use after load": [lw(V0, 0, A0), addu(V1, V0, ZERO), jr(ZERO), NOP],
            "write after load": [lw(V0, 0, A0), addu(V0, A0, ZERO), jr(ZERO), NOP],
            "load in a delay slot": [jr(ZERO), lw(V0, 0, A0)],
            "branch in a delay slot": [jr(ZERO), jr(RA)],
        }
        for what, words in cases.items():
            with self.subTest(what):
                rom = Rom().put(0, *words).put(0x180, BREAK)
                with self.assertRaises(AnalysisError) as cm:
                    analyse(self.image(rom), [0xBFC00000])
                self.assertRegex(str(cm.exception), "0xBFC0000[04]")

    def test_hazard_free_pairs_accepted(self):
        cases = {
            "nop after load": [lw(V0, 0, A0), NOP, addu(V1, V0, ZERO), jr(ZERO), NOP],
            "lwl merge": [lw(T0, 0, A0), i_type(0x22, A0, T0, 3), jr(ZERO), NOP],
            "load into zero": [lw(ZERO, 0, A0), addu(V1, ZERO, ZERO), jr(ZERO), NOP],
        }
        for what, words in cases.items():
            with self.subTest(what):
                analyse(self.image(Rom().put(0, *words).put(0x180, BREAK)), [0xBFC00000])

    def test_refused_word_ends_a_block_before_a_resume_point(self):
        # The Reserved Instruction handler may return to the word after TLBR.
        rom = Rom().put(0, NOP, 0x42000001, addu(V0, A0, ZERO), jr(RA), NOP).put(0x180, BREAK)
        prog = analyse(self.image(rom), [0xBFC00000])
        self.assertEqual(prog.functions[0xBFC00000].block_starts, [0xBFC00000, 0xBFC00008])

    def test_entry_block_first_when_code_below_it_belongs_to_the_function(self):
        # The function at 0x100 ends in a jump to an idle loop at 0x10 that is no entry of its
        # own: the loop is one of its blocks, yet a fresh call must start at the entry.
        rom = Rom().put(0, j_type(2, 0xBFC00100), NOP).put(0x10, beq(ZERO, ZERO, -1), NOP)
        rom.put(0x100, addu(V0, A0, ZERO), j_type(2, 0xBFC00010), NOP).put(0x180, BREAK)
        prog = analyse(self.image(rom), [0xBFC00000, 0xBFC00100])
        self.assertEqual(prog.functions[0xBFC00100].block_starts, [0xBFC00100, 0xBFC00010])

    def test_blocks_and_resume_points(self):
        with_copies = TempProject(kernel_rom(), COPIES, seeds=(0x80030000,))
        try:
            prof = load_profile(with_copies.profile)
            image = read_image(prof)
        finally:
            with_copies.close()
        prog = analyse(image, [0xBFC00000, 0xBFC00180, 0x80030000, 0x540, 0xBFC00200])
        self.assertEqual(
            sorted(prog.functions), [0x540, 0x560, 0x80030000, 0xBFC00000, 0xBFC00100, 0xBFC00180, 0xBFC00200]
        )
        # reset: JAL ends the first block, call + 8 is a resume point.
        self.assertEqual(prog.functions[0xBFC00000].block_starts, [0xBFC00000, 0xBFC00008])
        # kernel: branch fall-through, SYSCALL + 4 (also the branch target).
        self.assertEqual(prog.functions[0x540].block_starts, [0x540, 0x548, 0x54C])
        self.assertEqual(image.key(0x54C), 0x54C)
        self.assertEqual(image.resume_addr(0x54C), 0xBFC0104C)
        self.assertEqual(image.key(0x80030000), 0x1FC02000)
        self.assertEqual(image.exec_addr(0xBFC01048), 0x548)
        self.assertEqual(image.exec_addr(0xA0200548), 0x548)  # a RAM mirror
        self.assertIsNone(image.exec_addr(0x80010000))


class UnitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rom = kernel_rom()
        # A ROM function with every kind of instruction the unit translates, for the compile test.
        body = [
            i_type(0x08, T0, T1, 5),  # addi
            r_type(0x20, T0, T1, V0),  # add
            r_type(0x22, T0, T1, V0),  # sub
            r_type(0x18, T0, T1),  # mult
            r_type(0x19, T0, T1),  # multu
            r_type(0x1A, T0, T1),  # div
            r_type(0x1B, T0, T1),  # divu
            r_type(0x1A, T0, ZERO),  # div by register 0
            r_type(0x1B, T0, ZERO),  # divu by register 0
            r_type(0x2B, T0, ZERO, V0),  # sltu against register 0
            i_type(0x0B, T0, V0, 0),  # sltiu against 0
            r_type(0x00, rt=ZERO, rd=V0, sa=4),  # sll of register 0
            r_type(0x10, rd=V0),  # mfhi
            r_type(0x13, rs=V0),  # mtlo
            r_type(0x03, rt=T0, rd=V0, sa=3),  # sra
            r_type(0x07, T1, T0, V0),  # srav
            r_type(0x2A, T0, T1, V0),  # slt
            i_type(0x0B, T0, V0, 0x8000),  # sltiu
            i_type(0x20, A0, V0, 1),  # lb
            NOP,
            i_type(0x21, A0, V0, 2),  # lh
            NOP,
            i_type(0x25, A0, V0, 2),  # lhu
            NOP,
            i_type(0x26, A0, V1, 4),  # lwr
            NOP,
            i_type(0x28, A0, V0, 0),  # sb
            i_type(0x29, A0, V0, 0),  # sh
            i_type(0x2A, A0, V0, 0),  # swl
            i_type(0x2B, A0, V0, 0),  # sw
            0x40026000,  # mfc0 v0, sr
            NOP,
            0x40826000,  # mtc0 v0, sr
            0x48020800,  # mfc2 v0, 1
            NOP,
            0x48C20800,  # ctc2 v0, 1
            0x4A180001,  # cop2 command
            i_type(0x32, A0, 1, 0),  # lwc2
            i_type(0x3A, A0, 1, 4),  # swc2
            i_type(0x01, A0, 0x10, 2),  # bltzal
            NOP,
            i_type(0x07, V0, 0, -2),  # bgtz back
            NOP,
            0x42000010,  # rfe
            0x44000000,  # cop1: an exception or nothing, as SR decides
            0x9C000000,  # reserved opcode
        ]
        rom.put(0x400, *body)
        rom.put(0x600, 0xFFFFFFFF)  # a seed whose word decodes to no instruction
        cls.body = body
        cls.project = TempProject(rom, COPIES, seeds=(0x80030000, 0xBFC00400, 0xBFC00600))
        prof = load_profile(cls.project.profile)
        image = read_image(prof)
        from fenwarp_codegen import bios_entries

        cls.prog = analyse(image, bios_entries(prof, image))
        cls.profile = prof
        (cls.text,) = emit_unit(cls.prog, "tst", prof, "rom.bin")

    @classmethod
    def tearDownClass(cls):
        cls.project.close()

    def section(self, start):
        return self.text[self.text.index(start) : self.text.index("};", self.text.index(start))]

    def test_dispatch_table_sorted_and_unique(self):
        keys = [int(k, 16) for k in re.findall(r"\{0x([0-9A-F]{8})u, 0u, tst_func_", self.text)]
        self.assertEqual(keys, sorted(set(keys)))
        self.assertIn("{0x00000548u, 0u, tst_func_00000540_cont_BFC01048}", self.text)
        self.assertIn("{0x1FC02000u, 0u, tst_func_1FC02000}", self.text)
        self.assertIn(f"    {len(keys)}u,", self.section("const PsxBiosDispatchUnit"))

    def test_image_record_and_tables(self):
        image = self.prog.image
        rec = self.section("const PsxBiosImage tst_psx_bios_image")
        for value in ("0x00000500u", "0x00000600u", "0x00001000u", "0x00030000u", f"0x{image.crc32():08X}u", f'"{image.sha256()}"', '"TESTBIOS"'):
            self.assertIn(value, rec)
        bodies = re.findall(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\}", self.section("const PsxBiosKernelBody"))
        self.assertEqual([tuple(int(v, 16) for v in b) for b in bodies], [(0x540, 0x540, 0x554), (0x548, 0x540, 0x554), (0x54C, 0x540, 0x554)])
        self.assertIn("{0x00000550u, 0x00000554u}", self.section("const PsxBiosKernelPatchRange"))
        unit = self.section("const PsxBiosDispatchUnit")
        self.assertIn("0x00030000u, // shell_ram", unit)
        self.assertIn("0x00000010u, // shell_size", unit)
        self.assertIn("0x1FC02000u, // shell_rom_phys", unit)

    def at(self, word):
        """Address of an instruction word of the test function."""
        return 0xBFC00400 + 4 * self.body.index(word)

    def assertEmitted(self, snippet):
        self.assertTrue(snippet in self.text, f"not emitted: {snippet}")

    def test_trap_and_syscall_shapes(self):
        add = self.at(r_type(0x20, T0, T1, V0))
        self.assertEmitted(f"ctx->pc = 0x{add:08X}u;\n            psx_arith_overflow(ctx);\n            ctx->pc = 0;")
        self.assertEmitted(f"psx_unaligned_access(ctx, addr, 0x{self.at(i_type(0x2B, A0, V0, 0)):08X}u);")
        reserved = self.at(0x9C000000)
        self.assertEmitted(f"psx_unknown_dispatch(ctx, 0x{reserved:08X}u, 0x{reserved & 0x1FFFFFFF:08X}u);")
        # A coprocessor word the CPU may pass over leaves only when it raised its exception.
        cop1 = self.at(0x44000000)
        self.assertEmitted(f"if (psx_cpu_cop_word(ctx, 0x{cop1:08X}u, 0x44000000u)) {{\n        tst_epilogue();")
        # A move to SR decides the coprocessor 2 gate; a block with GTE words asks it first.
        self.assertEmitted("psx_sr_write(ctx, ctx->gpr[2]);")
        self.assertRegex(self.text, r"if \(g_psx_cop2_gate && psx_slice_cop2_block\(ctx, 0x[0-9A-F]{8}u\)\) \{\n"
                                    r"        tst_epilogue\(\);\n        return;\n    \}\n    run.checks = 0;\n    psx_native_span_charge")
        self.assertEmitted("ctx->pc = 0x00000548u;\n    psx_syscall(ctx, 0x00000000u);")
        self.assertEmitted("g_psx_last_fn_entry = 0x80030000u;")
        # Shift operands are taken before the destination (here also the source) is written.
        self.assertEmitted(
            "const uint32_t a = ctx->gpr[8];\n        const uint32_t b = 3u;\n"
            "        const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(a) >> b);"
        )
        # The routine that restores a saved context escapes after setting pc on its way out.
        restore = self.text[self.text.index("void tst_func_1FC00100(") :]
        self.assertIn("ctx->pc = next;\n        psx_restore_state_escape();\n        tst_epilogue();", restore)
        # An entry without code gets the stub body.
        self.assertEmitted("void tst_func_1FC00600(CPUState* ctx) {\n    psx_unknown_dispatch(ctx, 0xBFC00600u, 0x1FC00600u);\n}")
        # Division by register 0 keeps only the divide-by-zero results.
        self.assertEmitted("ctx->lo = static_cast<int32_t>(a) >= 0 ? 0xFFFFFFFFu : 1u;\n        ctx->hi = a;")

    def test_texts_from_the_profile_are_escaped(self):
        self.assertEqual(c_string('A"B\\C\n\u00e9'), '"A\\"B\\\\C\\012\\303\\251"')

    def test_registry(self):
        self.assertIn("psx_bios_builtin_registry[] = {nullptr};", emit_registry([]))
        text = emit_registry(["a", "b"])
        self.assertIn("{&a_psx_bios_backend, &b_psx_bios_backend}", text)
        self.assertIn("psx_bios_builtin_registry_count = 2u;", text)

    def compile(self, texts):
        cxx = os.environ.get("FENWARP_CXX", "c++")
        with tempfile.TemporaryDirectory() as d:
            for n, text in enumerate(texts):
                path = os.path.join(d, f"tst_bios_{n}.cpp")
                with open(path, "w") as f:
                    f.write(text)
                proc = subprocess.run(
                    [cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                     "-I", os.path.join(SOURCE_DIR, "runtime", "include"), "-I", os.path.join(SOURCE_DIR, "runtime"), path],
                    capture_output=True, text=True,
                )
                self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_compiles_warnings_clean(self):
        self.compile([self.text])

    def test_c_unit_holds_the_same_functions_and_compiles_with_tcc(self):
        """The "tcc" tier's unit: the C++ unit's functions and tables, as C that tcc compiles."""
        definition = re.compile(r"^void (tst_func_\w+)\(CPUState\* ctx\) \{$", re.M)
        for shards in (1, 3):
            texts = emit_unit(self.prog, "tst", self.profile, "rom.bin", shards=shards, language="c")
            self.assertEqual(sorted(n for t in texts for n in definition.findall(t)),
                             sorted(definition.findall(self.text)))
            self.assertIn("const PsxBiosBackend tst_psx_bios_backend = {", texts[0])
            with tempfile.TemporaryDirectory() as d:
                for n, text in enumerate(texts):
                    path = os.path.join(d, f"tst_bios_{n}.c")
                    with open(path, "w") as f:
                        f.write(text)
                    proc = subprocess.run(["tcc", "-Wall", "-Werror", "-I", os.path.join(SOURCE_DIR, "runtime", "include"),
                                           "-c", path, "-o", path[:-2] + ".o"], capture_output=True, text=True)
                    self.assertEqual(proc.returncode, 0, proc.stderr + proc.stdout)

    def test_shards_hold_every_function_once(self):
        texts = emit_unit(self.prog, "tst", self.profile, "rom.bin", shards=3)
        self.assertEqual(len(texts), 4)
        definition = re.compile(r"^void (tst_func_\w+)\(CPUState\* ctx\) \{$", re.M)
        single = sorted(definition.findall(self.text))
        sharded = sorted(name for t in texts[1:] for name in definition.findall(t))
        self.assertEqual(sharded, single)
        self.assertEqual(definition.findall(texts[0]), [])
        self.compile(texts)


class GameUnitTest(unittest.TestCase):
    """The game unit: table rows, the u16 index, ranges, the fall-through call, a clean compile."""

    LOAD = 0x80010000

    def setUp(self):
        from codegen_game_unit import GameImage, PsxExe, emit_game_unit, make_exe

        # f0 (+0): calls f2 and returns. f1 (+0x20, a seed) runs on into f2. f2 (+0x24): a loop.
        words = [
            0x27BDFFF8, 0xAFBF0004,  # addiu sp, -8; sw ra, 4(sp)
            j_type(0x03, self.LOAD + 0x24), NOP,  # jal f2
            lw(RA, 4, SP), 0x27BD0008,  # lw ra; addiu sp, 8
            jr(RA), NOP,
        ]
        f1 = [i_type(0x09, ZERO, V1, 3)]  # addiu v1, zero, 3 (falls into f2)
        f2 = [i_type(0x09, V0, V0, 1), beq(V0, V1, -2), NOP, jr(RA), NOP]
        text = words + f1 + f2
        data = b"".join(struct.pack("<I", w) for w in text)
        self.exe = PsxExe(make_exe(data, self.LOAD, self.LOAD))
        prog = analyse(GameImage(self.exe), [self.LOAD, self.LOAD + 0x20], check_load_delays=False)
        self.entries = sorted(prog.functions)
        self.text = emit_game_unit(prog, self.exe, "game.exe")

    def test_functions_rows_and_index(self):
        self.assertEqual(self.entries, [self.LOAD, self.LOAD + 0x20, self.LOAD + 0x24])
        rows = re.findall(r"^    \{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, (\d+)u, 1u, (func_\w+)\},$", self.text, re.M)
        addresses = [int(a, 16) for a, _, _, _ in rows]
        self.assertEqual(addresses, sorted(addresses))
        by_address = {int(a, 16): (int(r, 16), int(n), f) for a, r, n, f in rows}
        self.assertEqual(by_address[self.LOAD], (0, 0, f"func_{self.LOAD:08X}"))
        # The call's return point resumes f0's body; f2's loop head is f2's own start.
        self.assertEqual(by_address[self.LOAD + 0x10], (self.LOAD + 0x10, 0, f"func_{self.LOAD:08X}"))
        index = re.search(r"k_psx_game_dispatch_index\[\] = \{\n(.*?)\};", self.text, re.S).group(1)
        values = [int(v.rstrip("u")) for v in re.findall(r"\d+u", index)]
        self.assertEqual(len(values), len(self.exe.text) // 4)
        self.assertEqual(values[0], 1)
        self.assertEqual(values[4], addresses.index(self.LOAD + 0x10) + 1)
        self.assertEqual(values[1], 0)
        self.assertIn("0x80010000u, 0x00000020u", self.text)  # f0's range: 8 words
        self.assertIn(f"k_psx_game_dispatch, {len(rows)}u,", self.text)

    def test_fall_through_calls_the_next_function(self):
        self.assertIn(f"if (psx_game_text_native_ok(0x{self.LOAD + 0x24:08X}u)) {{", self.text)
        self.assertIn(f"func_{self.LOAD + 0x24:08X}(ctx);", self.text)
        self.assertIn("psx_game_unit_bind(&psx_game_unit);", self.text)

    def test_compiles_warnings_clean(self):
        UnitTest.compile(self, [self.text])


class QuickBlockEndTest(unittest.TestCase):
    """A block of register arithmetic, shifts, LUI, branches and jumps keeps whether its charge was
    quick for its end; a block with any other instruction, or with a site, ends plainly."""

    LOAD = 0x80010000

    def setUp(self):
        from codegen_game_unit import GameImage, PsxExe, make_exe

        # Block 0 (+0): register work and a branch over the store. Block 1 (+0x14): the store.
        # Block 2 (+0x18, the branch target): the return. Then one block per instruction that
        # changes what the flush reads, calls out, charges cycles of its own or may trap.
        self.words = [
            i_type(0x09, A0, V0, 1),  # addiu v0, a0, 1
            r_type(0x00, rt=V0, rd=V1, sa=2),  # sll v1, v0, 2
            i_type(0x0F, 0, T1, 0x1234),  # lui t1, 0x1234
            beq(V0, V1, 2), NOP,
            i_type(0x2B, T0, V0, 0),  # sw v0, 0(t0)
            jr(RA), NOP,
        ]
        self.others = {
            "a load": lw(V1, 0, T0),
            "a multiplication": r_type(0x18, T0, T1),
            "a read of LO": r_type(0x12, rd=V0),
            "an addition that may trap": r_type(0x20, T0, T1, V0),
            "a read of COP0": 0x40026000,
            "a write of COP0": 0x40826000,
            "a system call": SYSCALL,
        }
        for word in self.others.values():
            self.words += [word, jr(RA), NOP]
        data = b"".join(struct.pack("<I", w) for w in self.words)
        self.exe = PsxExe(make_exe(data, self.LOAD, self.LOAD))
        seeds = [self.LOAD] + [self.LOAD + 0x20 + 12 * n for n in range(len(self.others))]
        self.prog = analyse(GameImage(self.exe), seeds, check_load_delays=False)

    def unit(self, sites=()):
        from codegen_game_unit import emit_game_unit
        from codegen_sites import SiteList

        return emit_game_unit(self.prog, self.exe, "game.exe", SiteList(list(sites)))

    def body(self, text, address):
        return text.split(f"void func_{address:08X}(CPUState* ctx) {{")[1].split("\n}\n")[0]

    def test_which_blocks_end_quickly(self):
        body = self.body(self.unit(), self.LOAD)
        self.assertIn("PsxBlockCharge quick = kPsxBlockPlain;", body)
        self.assertIn("PsxBlockRun run{};", body)
        self.assertIn("int32_t pgxp_on = 0;", body)
        self.assertIn("    quick = psx_block_run_charge(run, ctx, 5u);\n    pgxp_on = g_psx_pgxp_active;\n", body)
        self.assertIn("game_block_end_quick(ctx, next, quick);", body)
        self.assertEqual(body.count("psx_pgxp_alu_if(pgxp_on, ctx, "), 3)
        self.assertNotIn("psx_pgxp_alu(ctx, ", body)
        # The store's block ends the run and charges plainly; as the function goes on at a block
        # of its own after it, its end may open the run again. The return's block has no
        # tracking hook.
        self.assertIn("    run.checks = 0;\n    psx_native_span_charge(1u);", body)
        self.assertEqual(body.count("run.checks = 0;"), 1)
        self.assertIn(f"    game_block_end_run(ctx, 0x{self.LOAD + 0x18:08X}u, run);", body)
        self.assertIn("    quick = psx_block_run_charge(run, ctx, 2u);\n    {\n        const uint32_t next = ctx->gpr[31];", body)
        self.assertEqual(body.count("pgxp_on = g_psx_pgxp_active;"), 1)

    def test_blocks_with_other_instructions_end_plainly(self):
        text = self.unit()
        for n, what in enumerate(self.others):
            with self.subTest(what):
                first = self.body(text, self.LOAD + 0x20 + 12 * n).split("\nL_")[0]
                self.assertNotIn("psx_block_run_charge", first)
                # A block after the system call is register work: the call's block ends its run.
                has_run = what == "a system call"
                self.assertEqual("PsxBlockRun run{};" in first, has_run)
                self.assertEqual("    run.checks = 0;\n    psx_native_span_charge(" in first, has_run)
                # The call's block goes on at the return's block; the others leave the function.
                end = "game_block_end_run(ctx, 0x{:08X}u, run);".format(self.LOAD + 0x20 + 12 * n + 4)
                self.assertEqual(end in first, has_run)
                self.assertNotIn("pgxp_on", first)
                self.assertIn("psx_native_span_charge(", first)

    def test_a_site_ends_its_block_plainly(self):
        body = self.body(self.unit([("mod_immediate", self.LOAD + 8)]), self.LOAD)
        self.assertNotIn("psx_block_run_charge(run, ctx, 5u)", body)
        self.assertIn("    run.checks = 0;\n    psx_native_span_charge(5u);", body)
        self.assertIn("    quick = psx_block_run_charge(run, ctx, 2u);", body)

    def loads_unit(self, loads, sites=()):
        """Register work and a branch; a block of the words loads that falls into the branch
        target, which returns."""
        from codegen_game_unit import GameImage, PsxExe, emit_game_unit, make_exe
        from codegen_sites import SiteList

        words = [i_type(0x0F, 0, T0, 0x1F80), beq(V0, V1, len(loads) + 1), NOP] + loads + [jr(RA), NOP]
        exe = PsxExe(make_exe(b"".join(struct.pack("<I", w) for w in words), self.LOAD, self.LOAD))
        prog = analyse(GameImage(exe), [self.LOAD], check_load_delays=False)
        body = self.body(emit_game_unit(prog, exe, "game.exe", SiteList(list(sites))), self.LOAD)
        return body.split(f"L_{self.LOAD + 0xC:08X}:")[1].split("\nL_")[0]

    def test_a_run_goes_on_through_a_block_of_loads(self):
        block = self.loads_unit([lw(V1, 0x10, T0)])
        self.assertIn("    quick = psx_block_run_charge_loads(run, 3u);", block)
        self.assertIn("        psx_block_run_load(run, quick, addr, 4u);\n"
                      "        const uint32_t v = psx_native_span_word(ctx, addr);", block)
        self.assertIn(f"    game_block_end_loads(ctx, 0x{self.LOAD + 0x10:08X}u, quick, run, true);", block)
        self.assertNotIn("run.checks = 0;", block)

    def test_loads_a_run_does_not_go_through(self):
        cases = {
            # a root counter's register at a known address: the block's charge is split at it
            "a counter register": ([i_type(0x0F, 0, T0, 0x1F80), lw(V1, 0x1100, T0)], ()),
            "a load at a site": ([lw(V1, 0x10, T0)], [("cull_plane_nx", self.LOAD + 0xC)]),
            "an unaligned load": ([0x88000000 | (T0 << 21) | (V1 << 16)], ()),  # lwl v1, 0(t0)
        }
        for what, (load, sites) in cases.items():
            with self.subTest(what):
                block = self.loads_unit(load, sites)
                self.assertNotIn("psx_block_run_charge_loads", block)
                self.assertNotIn("psx_block_run_load", block)
                self.assertIn("    run.checks = 0;", block)
                self.assertIn("game_block_end_run(", block)

    def test_a_block_that_leaves_ends_plainly(self):
        from codegen_game_unit import GameImage, PsxExe, emit_game_unit, make_exe
        from codegen_sites import SiteList

        # Register work and a branch; then a store and the return (which leaves the function);
        # the branch target returns too.
        words = [i_type(0x09, A0, V0, 1), beq(V0, V1, 4), NOP,
                 i_type(0x2B, T0, V0, 0), jr(RA), NOP,
                 jr(RA), NOP]
        exe = PsxExe(make_exe(b"".join(struct.pack("<I", w) for w in words), self.LOAD, self.LOAD))
        prog = analyse(GameImage(exe), [self.LOAD], check_load_delays=False)
        body = self.body(emit_game_unit(prog, exe, "game.exe", SiteList([])), self.LOAD)
        store_block = body.split(f"L_{self.LOAD + 0xC:08X}:")[1].split("\nL_")[0]
        self.assertIn("    run.checks = 0;", store_block)
        self.assertIn("game_block_end(ctx, next);", store_block)
        self.assertNotIn("game_block_end_run", body)

    def test_compiles_warnings_clean(self):
        UnitTest.compile(self, [self.unit(), self.unit([("mod_immediate", self.LOAD + 8)])])


class CounterChargeTest(unittest.TestCase):
    """A block that reaches a root counter register at a known address is charged in pieces up to
    each such access; the pieces add up to the block's cycles, which the slice check also gets."""

    LOAD = 0x80010000

    def unit(self, words):
        from codegen_game_unit import GameImage, PsxExe, emit_game_unit, make_exe
        from codegen_sites import SiteList

        exe = PsxExe(make_exe(b"".join(struct.pack("<I", w) for w in words), self.LOAD, self.LOAD))
        prog = analyse(GameImage(exe), [self.LOAD], check_load_delays=False)
        text = emit_game_unit(prog, exe, "game.exe", SiteList([]))
        return text.split(f"void func_{self.LOAD:08X}(CPUState* ctx) {{")[1].split("\n}\n")[0]

    def test_charges_split_at_counter_accesses(self):
        lui = i_type(0x0F, 0, T0, 0x1F80)
        cases = {
            # mode write, one NOP, count read: 2 up to the write, then the NOP and the read
            # (issue, load, I/O wait), then its first-load cycles and the return.
            "counter 2": ([lui, i_type(0x2B, T0, ZERO, 0x1124), NOP, lw(V0, 0x1120, T0), jr(RA), NOP],
                          (11, [2, 5, 4])),
            # the same reached through an ORI base
            "ori base": ([i_type(0x0D, ZERO, T1, 0x1100), r_type(0x00, rt=T1, rd=T1, sa=0), lui,
                          i_type(0x0D, T0, T0, 0x1120), i_type(0x2B, T0, ZERO, 4), jr(RA), NOP],
                         (7, [5, 2])),
            # a register other than the counters' keeps the single charge
            "I_STAT": ([lui, lw(V0, 0x1070, T0), jr(RA), NOP], (6, [6])),
            # a base written by anything else is not known
            "unknown base": ([lui, r_type(0x21, T0, A0, T0), lw(V0, 0x1120, T0), jr(RA), NOP],
                             (7, [7])),
        }
        for what, (words, (total, charges)) in cases.items():
            with self.subTest(what):
                body = self.unit(words)
                found = [int(c) for c in re.findall(r"psx_native_span_charge\((\d+)u\);", body)]
                self.assertEqual(found, charges)
                self.assertEqual(sum(found), total)
                self.assertIn(f"psx_slice_block_impl(ctx, 0x{self.LOAD:08X}u, {total}u, 0)", body)

    def test_a_block_with_gte_words_asks_through_the_coprocessor_2_gate(self):
        # The one test at the block start serves the precise slice and the coprocessor 2 check.
        body = self.unit([NOP, 0x4A180001, jr(RA), NOP])
        self.assertIn(f"if (g_psx_cop2_gate && psx_slice_block_impl(ctx, 0x{self.LOAD:08X}u, 4u, PSX_SLICE_COP2))",
                      body)
        self.assertNotIn("g_psx_precise_slice", body)


class GameSiteTest(unittest.TestCase):
    """Listed sites compile to the runtime's result; the same instructions unlisted stay plain."""

    LOAD = 0x80010000

    def setUp(self):
        from codegen_game_unit import GameImage, PsxExe, make_exe

        def at(n):
            return self.LOAD + 4 * n

        bgez, bltz = (lambda rs, words: i_type(0x01, rs, 1, words)), (lambda rs, words: i_type(0x01, rs, 0, words))
        self.words = [
            bgez(A0, 2), NOP,  # 0: listed cull site
            bgez(A0, 2), NOP,  # 2: the same instruction, unlisted
            bltz(A0, 2), NOP,  # 4: listed
            i_type(0x0A, A0, V0, 320),  # 6: slti v0, a0, 320 (listed)
            i_type(0x0B, A0, V1, 321),  # 7: sltiu v1, a0, 321 (listed screen-x site)
            i_type(0x29, T0, A0, 8),  # 8: sh a0, 8(t0) (listed backdrop site)
            i_type(0x09, ZERO, V0, 5),  # 9: addiu v0, zero, 5 (listed immediate site)
            lw(V1, 12, T0),  # 10: lw v1, 12(t0) (listed immediate site)
            i_type(0x0F, 0, T1, 0x1234),  # 11: lui t1, 0x1234 (listed immediate site)
            i_type(0x09, ZERO, ZERO, 7),  # 12: addiu zero, zero, 7 (listed, no result)
            i_type(0x0A, A0, V0, 320),  # 13: slti, unlisted
            jr(RA), NOP,
        ]
        self.sites = [("cull_bgez", at(0)), ("cull_bltz", at(4)), ("cull_slti", at(6)), ("cull_screen_x", at(7)),
                      ("backdrop_x", at(8)), ("mod_immediate", at(9)), ("mod_immediate", at(10) & 0x1FFFFFFF),
                      ("mod_immediate", at(11)), ("mod_immediate", at(12))]
        data = b"".join(struct.pack("<I", w) for w in self.words)
        self.exe = PsxExe(make_exe(data, self.LOAD, self.LOAD))
        self.prog = analyse(GameImage(self.exe), [self.LOAD], check_load_delays=False)

    def unit(self, sites):
        from codegen_game_unit import emit_game_unit
        from codegen_sites import SiteList

        return emit_game_unit(self.prog, self.exe, "game.exe", SiteList(sites))

    def test_cull_sites_call_the_result_functions(self):
        text = self.unit(self.sites)
        self.assertEqual(text.count("const bool taken = psx_ws_cull_bgez(static_cast<int32_t>(ctx->gpr[4])) != 0;"), 1)
        self.assertEqual(text.count("const bool taken = static_cast<int32_t>(ctx->gpr[4]) >= 0;"), 1)
        self.assertIn("const bool taken = psx_ws_cull_bltz(static_cast<int32_t>(ctx->gpr[4])) != 0;", text)
        self.assertEqual(text.count("psx_ws_cull_slti(static_cast<int32_t>(a), static_cast<int32_t>(b))"), 1)
        self.assertEqual(text.count("static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u"), 1)
        self.assertIn("psx_ws_cull_sltiu(static_cast<int32_t>(a), static_cast<int32_t>(b))", text)
        self.assertIn("const uint32_t v = static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int32_t>(ctx->gpr[4] & 0xFFFFu)));", text)
        self.assertIn('#include "psx/geometry/ws_cull.h"', text)

    def test_rule_of_each_site_kind(self):
        """One instruction per case, its site kinds, and the line the unit must hold (the
        interpreter's rule at that instruction, earlier rules winning)."""
        from codegen_game_unit import GameImage, PsxExe, emit_game_unit, make_exe
        from codegen_sites import SiteList

        T2 = 10
        bgez, bltz = i_type(0x01, A0, 1, 2), i_type(0x01, A0, 0, 2)
        slti, sltiu = i_type(0x0A, A0, V0, 320), i_type(0x0B, A0, V0, 321)
        taken = "const bool taken = {} != 0;"
        x = "static_cast<int32_t>(ctx->gpr[4])"
        res = "const uint32_t r = static_cast<uint32_t>({});"
        ab = "static_cast<int32_t>(a), static_cast<int32_t>(b)"
        cases = [
            (bgez, [], f"const bool taken = {x} >= 0;"),
            (bgez, ["cull_bgez"], taken.format(f"psx_ws_cull_bgez({x})")),
            (bltz, ["cull_bltz"], taken.format(f"psx_ws_cull_bltz({x})")),
            (bltz, ["cull_screen_x"], taken.format(f"psx_ws_cull_bltz_hi({x})")),
            (bltz, ["cull_screen_x", "cull_bltz"], taken.format(f"psx_ws_cull_bltz({x})")),
            (bgez, ["cull_bgez", "cull_branch_keep"], f"const bool taken = (psx_ws_cull_bgez({x}) != 0) && psx_ws_x_margin() <= 0;"),
            (beq(A0, A1, 2), ["cull_branch_keep"], "const bool taken = (ctx->gpr[4] == ctx->gpr[5]) && psx_ws_x_margin() <= 0;"),
            (slti, ["cull_slti"], res.format(f"psx_ws_cull_slti({ab})")),
            (slti, ["cull_slti_lower"], res.format(f"psx_ws_cull_slti_lower(static_cast<int32_t>(a), static_cast<int32_t>(0x{slti:08X}u))")),
            (slti, ["cull_slti", "cull_depth"], "const uint32_t r = static_cast<int32_t>(a) < psx_ws_depth_bound(static_cast<int32_t>(b)) ? 1u : 0u;"),
            (slti, ["cull_screen_x"], "const uint32_t r = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u;"),
            (i_type(0x0A, A0, V0, 0), ["cull_screen_x", "cull_slti"], res.format("psx_ws_cull_bltz_hi(static_cast<int32_t>(a))")),
            (sltiu, ["cull_screen_x"], res.format(f"psx_ws_cull_sltiu({ab})")),
            (sltiu, ["cull_vxrange", "cull_screen_x"], res.format(f"psx_ws_cull_vxrange(static_cast<int32_t>(a), static_cast<int32_t>(0x{sltiu:08X}u))")),
            (sltiu, ["cull_range", "cull_screen_x"], "const uint32_t r = a < b + 2u * static_cast<uint32_t>(psx_ws_activation_margin()) ? 1u : 0u;"),
            (sltiu, ["cull_depth", "cull_vxrange"], "const uint32_t r = a < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(b))) ? 1u : 0u;"),
            (i_type(0x09, A0, V0, 100), ["cull_bias"], "const uint32_t r = a + b + static_cast<uint32_t>(psx_ws_activation_margin());"),
            (i_type(0x09, A0, V0, 100), ["cull_bias", "cull_bias_lower"], "const uint32_t r = a + b - static_cast<uint32_t>(psx_ws_activation_margin());"),
            (r_type(0x23, ZERO, A0, V0), ["cull_negsub"], "const uint32_t r = 0u - b - static_cast<uint32_t>(psx_ws_x_margin());"),
            (r_type(0x23, A1, A0, V0), ["cull_negsub"], "const uint32_t r = a - b;"),
            (r_type(0x2B, A0, A1, V0), ["cull_screen_x"], res.format(f"psx_ws_cull_sltu_band({ab})")),
            (i_type(0x0F, 0, T1, 0x0140), ["cull_screen_x"], res.format("psx_ws_cull_lui_hi(static_cast<int32_t>(0x3C090140u))")),
            (i_type(0x0F, 0, T1, 0x0140), ["cull_screen_x", "mod_immediate"], res.format("psx_ws_cull_lui_hi(static_cast<int32_t>(site_word))")),
            (i_type(0x21, T0, V0, 4), ["cull_clip_edge_x_load"], "const uint32_t v = static_cast<uint32_t>(psx_ws_clip_edge_x(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(psx_native_span_half(ctx, addr)))), psx_ws_clip_edge_width()));"),
            (i_type(0x25, T0, V0, 4), ["cull_clip_edge_x_load"], "const uint32_t v = static_cast<uint32_t>(psx_ws_clip_edge_x(static_cast<int32_t>(psx_native_span_half(ctx, addr)), psx_ws_clip_edge_width()));"),
            (lw(V0, 4, T0), ["cull_plane_nx", "cull_xclip_load"], "const uint32_t v = static_cast<uint32_t>(psx_ws_plane_nx(static_cast<int32_t>(psx_native_span_word(ctx, addr))));"),
            (lw(V0, 4, T0), ["cull_xclip_load", "cull_clip_edge_x_load"], "const uint32_t v = static_cast<uint32_t>(psx_ws_xclip_bound(static_cast<int32_t>(psx_native_span_word(ctx, addr))));"),
            (lw(V0, 4, T0), ["cull_clip_edge_x_load"], "const uint32_t v = static_cast<uint32_t>(psx_ws_clip_edge_x(static_cast<int32_t>(psx_native_span_word(ctx, addr)), psx_ws_clip_edge_width()));"),
            (i_type(0x29, T0, T2, 8), ["backdrop_x"], "const uint32_t v = static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int32_t>(ctx->gpr[10] & 0xFFFFu)));"),
            (i_type(0x29, T0, T2, 8), ["cull_bgez", "cull_slti"], "const uint32_t v = ctx->gpr[10] & 0xFFFFu;"),
            (i_type(0x2B, T0, T2, 8), ["backdrop_x"], "const uint32_t v = ctx->gpr[10];"),
            (slti, [("cull_keep", slti, 1), "cull_depth"], res.format("psx_ws_cull_keep_result(static_cast<int32_t>(static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u), 1)")),
            (slti, [("cull_keep", slti + 1, 1), "cull_depth"], "const uint32_t r = static_cast<int32_t>(a) < psx_ws_depth_bound(static_cast<int32_t>(b)) ? 1u : 0u;"),
            (r_type(0x2A, A0, A1, V0), [("cull_scale", r_type(0x2A, A0, A1, V0), 1, 160), ("cull_keep", r_type(0x2A, A0, A1, V0), 0)],
             "const uint32_t r = static_cast<int32_t>(1 ? static_cast<int32_t>(a) : psx_ws_cull_scale(static_cast<int32_t>(a), 160)) < static_cast<int32_t>(1 ? psx_ws_cull_scale(static_cast<int32_t>(b), 160) : static_cast<int32_t>(b)) ? 1u : 0u;"),
            (r_type(0x2B, A0, A1, V0), [("cull_scale", r_type(0x2B, A0, A1, V0), 0, 120)],
             "const uint32_t r = static_cast<uint32_t>(0 ? static_cast<int32_t>(a) : psx_ws_cull_scale(static_cast<int32_t>(a), 120)) < static_cast<uint32_t>(0 ? psx_ws_cull_scale(static_cast<int32_t>(b), 120) : static_cast<int32_t>(b)) ? 1u : 0u;"),
            (r_type(0x2B, A0, A1, V0), [("cull_keep", r_type(0x2B, A0, A1, V0), 0), "cull_screen_x"], res.format("psx_ws_cull_keep_result(static_cast<int32_t>(a < b ? 1u : 0u), 0)")),
            (i_type(0x05, A0, ZERO, 2), [("cull_masked_reject", i_type(0x05, A0, ZERO, 2), 0xFFFF0000), "cull_branch_keep"],
             f"const bool taken = psx_ws_x_margin() > 0 ? psx_ws_masked_reject({x}, static_cast<int32_t>(4294901760u)) != 0 : ((ctx->gpr[4] != 0u) && psx_ws_x_margin() <= 0);"),
            (i_type(0x09, ZERO, V0, 0xFFF0), [("cull_signed_x_bound", i_type(0x09, ZERO, V0, 0xFFF0)), "cull_bias"],
             res.format("psx_ws_screen_x_bound(static_cast<int32_t>(b))")),
            (i_type(0x09, A0, V0, 0xFFF0), [("cull_signed_x_bound", i_type(0x09, A0, V0, 0xFFF0)), "cull_bias"],
             "const uint32_t r = a + b + static_cast<uint32_t>(psx_ws_activation_margin());"),
            (i_type(0x0D, ZERO, V0, 320), [("cull_signed_x_bound", i_type(0x0D, ZERO, V0, 320))], res.format("psx_ws_screen_x_bound(static_cast<int32_t>(b))")),
            (i_type(0x0F, 0, T1, 0x0140), [("cull_signed_x_bound", i_type(0x0F, 0, T1, 0x0140)), "cull_screen_x"],
             res.format("psx_ws_player_x_bound(static_cast<int32_t>(0x01400000u))")),
            (i_type(0x09, ZERO, V0, 512), [("cull_angle", i_type(0x09, ZERO, V0, 512)), ("cull_signed_x_bound", i_type(0x09, ZERO, V0, 512))],
             "const uint32_t r = static_cast<uint32_t>(psx_ws_angle_widen(static_cast<int16_t>(0x24020200u)));"),
            (i_type(0x08, ZERO, V0, 512), [("cull_angle", i_type(0x08, ZERO, V0, 512))],
             "const uint32_t site_r = static_cast<uint32_t>(psx_ws_angle_widen(static_cast<int16_t>(0x20020200u)));"),
            (i_type(0x08, A0, V0, 100), ["cull_bias"], "const uint32_t site_r = a + b + static_cast<uint32_t>(psx_ws_activation_margin());"),
            (r_type(0x22, ZERO, A0, V0), ["cull_negsub"], "const uint32_t site_r = 0u - b - static_cast<uint32_t>(psx_ws_x_margin());"),
            (i_type(0x08, A0, V0, 100), [], "ctx->gpr[2] = r;"),
            (r_type(0x2B, A0, A1, V0), [("cull_packed_x", r_type(0x2B, A0, A1, V0)), ("cull_scale", r_type(0x2B, A0, A1, V0), 0, 120)],
             res.format(f"psx_ws_cull_packed_x({ab})")),
            (slti, [("cull_aspect_cone", slti, 16, 8, 9, 10), ("cull_keep", slti, 1)],
             res.format(f"psx_ws_aspect_cone_result(0x{self.LOAD:08X}u, static_cast<int32_t>(static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1u : 0u), "
                        "ctx->gpr[16], static_cast<int16_t>(ctx->gpr[8]), static_cast<int16_t>(ctx->gpr[9]), static_cast<int16_t>(ctx->gpr[10]))")),
            (bltz, [("cull_masked_reject", bltz, 0x8000), "cull_bltz"],
             f"const bool taken = psx_ws_x_margin() > 0 ? psx_ws_masked_reject({x}, static_cast<int32_t>(32768u)) != 0 : (psx_ws_cull_bltz({x}) != 0);"),
            (r_type(0x24, A1, T2, T2), [("cull_sxy", r_type(0x24, A1, T2, T2))],
             f"const uint32_t r = ws_sxy_fold_and(ctx->gpr, 0x{self.LOAD:08X}u, 0x{r_type(0x24, A1, T2, T2):08X}u, a, b);"),
            (r_type(0x24, A1, T2, T2), [("cull_sxy", r_type(0x24, A1, T2, V0))], "const uint32_t r = a & b;"),
        ]
        units = []
        for n, (word, kinds, line) in enumerate(cases):
            with self.subTest(n=n, word=f"0x{word:08X}", kinds=kinds):
                text = [word, NOP, jr(RA), NOP]
                data = b"".join(struct.pack("<I", w) for w in text)
                exe = PsxExe(make_exe(data, self.LOAD, self.LOAD))
                prog = analyse(GameImage(exe), [self.LOAD], check_load_delays=False)
                sites = [(k, self.LOAD) if isinstance(k, str) else (k[0], self.LOAD, *k[1:]) for k in kinds]
                unit = emit_game_unit(prog, exe, "game.exe", SiteList(sites))
                self.assertIn("    " + line + "\n", unit)
                units.append(unit)
        UnitTest.compile(self, units)

    def test_immediate_sites_take_the_runtime_word(self):
        text = self.unit(self.sites)
        for n, word in ((9, self.words[9]), (10, self.words[10]), (11, self.words[11])):
            with self.subTest(n):
                self.assertIn(f"g_psx_mod_immediate_live ? psx_mod_immediate_patch(0x{self.LOAD + 4 * n:08X}u, "
                              f"0x{word:08X}u) : 0x{word:08X}u;", text)
        self.assertEqual(text.count("const uint32_t site_word"), 3)  # none for the write to $zero
        self.assertIn("const uint32_t b = static_cast<uint32_t>(static_cast<int16_t>(site_word));", text)
        self.assertIn("const uint32_t addr = ctx->gpr[8] + static_cast<uint32_t>(static_cast<int16_t>(site_word));", text)
        self.assertIn("psx_pgxp_load(ctx, site_word, addr, v);", text)
        self.assertIn("const uint32_t r = ((site_word & 0xFFFFu) << 16);", text)

    def test_without_sites_the_unit_is_unchanged(self):
        from codegen_game_unit import emit_game_unit

        plain = emit_game_unit(self.prog, self.exe, "game.exe")
        self.assertEqual(self.unit([]), plain)
        self.assertNotIn("psx_ws_cull", plain)
        self.assertNotIn("site_word", plain)
        self.assertNotIn("psx_sites.h", plain)

    def test_compiles_warnings_clean(self):
        UnitTest.compile(self, [self.unit(self.sites)])

    def test_site_list_file(self):
        from codegen_sites import SiteError, read_site_list

        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "game.sites")
            with open(path, "w") as f:
                f.write("# sites\n\ncull_bgez 0x80010000\nmod_immediate 0x00010024\n"
                        "cull_scale 0x80010008 0x00851021 1 -160\n")
            sites = read_site_list(path)
            self.assertEqual(sites.columns("cull_scale", 0x00010008), (0x00851021, 1, -160))
            self.assertEqual(sites.columns("cull_bgez", 0x80010000), ())
            self.assertTrue(sites.has("cull_bgez", 0x00010000))
            self.assertTrue(sites.has("mod_immediate", 0xA0010024))
            self.assertFalse(sites.has("cull_bltz", 0x80010000))
            for line, message in (("cull_nope 0x80010000", "not a site line"), ("cull_bgez 80010000", "not a site line"),
                                  ("cull_bgez 0x80010002", "not instruction-aligned"),
                                  ("cull_bgez 0x80010000 5", "cull_bgez takes the address"),
                                  ("cull_keep 0x80010000 0x1", "cull_keep takes the address, expected, result")):
                with self.subTest(line):
                    with open(path, "w") as f:
                        f.write(line + "\n")
                    with self.assertRaises(SiteError) as e:
                        read_site_list(path)
                    self.assertIn(message, str(e.exception))


class StaticOverlayUnitTest(unittest.TestCase):
    """The static-overlay unit: checksums, the hash with linear probing, the tables, a clean compile."""

    def test_hash_probes_linearly_and_wraps(self):
        from codegen_static_overlay_unit import HASH_SLOTS, fill_hash, hash_slot

        # The home-slot rule on 32-bit products.
        h = ((0x80010000 >> 2) * 0x9E3779B1) & 0xFFFFFFFF
        self.assertEqual(hash_slot(0x80010000), (h ^ (h >> 15)) & 0xFFFF)
        # Addresses sharing a home slot take the next free slots, wrapping after the last.
        target = HASH_SLOTS - 1
        same = [a for a in range(0x80000000, 0x80800000, 4) if hash_slot(a) == target][:3]
        self.assertEqual(len(same), 3)
        addr, idx = fill_hash(same)
        self.assertEqual((addr[target], idx[target]), (same[0], 0))
        self.assertEqual((addr[0], idx[0]), (same[1], 1))
        self.assertEqual((addr[1], idx[1]), (same[2], 2))

    def test_checksum_and_refusals(self):
        import zlib

        from codegen_static_overlay_unit import (OverlayEntry, OverlayError, OverlayVariant,
                                                 emit_static_overlay_unit, variant_checksum)

        image = bytes(range(64))
        crc = variant_checksum(image, 0x80010000, [(0x80010010, 8), (0x80010000, 4)])
        self.assertEqual(crc, zlib.crc32(image[16:24] + image[0:4]))
        with self.assertRaises(OverlayError):
            variant_checksum(image, 0x80010000, [(0x8001003C, 8)])
        bad = [
            [OverlayEntry(0xA0010000, [OverlayVariant([(0xA0010000, 4)], 0, "f")])],  # KSEG1
            [OverlayEntry(0x80010004), OverlayEntry(0x80010000)],  # unsorted
            [OverlayEntry(0x80010000, [OverlayVariant([], 0, "f")])],  # no range
        ]
        for entries in bad:
            with self.assertRaises(OverlayError):
                emit_static_overlay_unit(entries)

    def test_tables_and_clean_compile(self):
        from codegen_static_overlay_unit import (OverlayEntry, OverlayVariant, emit_static_overlay_unit,
                                                 hash_slot)

        entries = [
            OverlayEntry(0x80010000, [OverlayVariant([(0x80010000, 0x20)], 0x1234, "ov_whole")]),
            OverlayEntry(0x80010010, [OverlayVariant([(0x80010010, 0x10)], 0x55, "ov_fragment"),
                                      OverlayVariant([(0x80010000, 0x20)], 0x1234, "ov_whole_resume")]),
        ]
        text = emit_static_overlay_unit(entries)
        self.assertIn("    {0x80010010u, 1u, 2u},", text)
        self.assertIn("    {psx_ov_static_ranges_1, 1u, 0x00000055u, ov_fragment},", text)
        self.assertIn("psx_ov_entries, 2u, psx_ov_variants, psx_ov_hash_addr, psx_ov_hash_idx,", text)
        addr = re.search(r"psx_ov_hash_addr\[65536\] = \{\n(.*?)\};", text, re.S).group(1)
        values = [int(v.rstrip("u"), 16) for v in re.findall(r"0x[0-9A-F]{8}u", addr)]
        self.assertEqual(values[hash_slot(0x80010010)], 0x80010010)
        self.assertIn("psx_overlay_unit_bind(&psx_ov_unit);", text)
        defs = "".join(f"void {f}(CPUState*) {{}}\n" for f in ("ov_whole", "ov_fragment", "ov_whole_resume"))
        UnitTest.compile(self, [text + defs, emit_static_overlay_unit([])])


class ShardTest(unittest.TestCase):
    """The shard command: exports, manifest, a trap function left out, and a library that needs
    nothing of the program."""

    LOAD = 0x80180000

    def setUp(self):
        from codegen_game_unit import make_exe

        # f0: calls f1 and returns. f1 (+0x20): adds 3. f2 (+0x2C): a BREAK (left out). f3
        # (+0x38): an unaligned word copied from a0 to a1 with LWL/LWR and SWL/SWR. f4 (+0x50): a
        # move to SR (left out: the table has no slot for the coprocessor 2 gate).
        f0 = [
            0x27BDFFF8, 0xAFBF0004,  # addiu sp, -8; sw ra, 4(sp)
            j_type(0x03, self.LOAD + 0x20), NOP,  # jal f1
            lw(RA, 4, SP), 0x27BD0008,  # lw ra; addiu sp, 8
            jr(RA), NOP,
        ]
        f1 = [jr(RA), i_type(0x09, A0, V0, 3), NOP]  # jr ra; addiu v0, a0, 3
        f2 = [BREAK, jr(RA), NOP]
        f3 = [i_type(0x22, A0, T0, 3), i_type(0x26, A0, T0, 0), i_type(0x2A, A1, T0, 3),
              i_type(0x2E, A1, T0, 0), jr(RA), NOP]
        f4 = [0x40846000, jr(RA), NOP]  # mtc0 a0, sr
        data = b"".join(struct.pack("<I", w) for w in f0 + f1 + f2 + f3 + f4)
        self.tmp = tempfile.TemporaryDirectory()
        self.exe = os.path.join(self.tmp.name, "ovl.exe")
        with open(self.exe, "wb") as f:
            f.write(make_exe(data, self.LOAD, self.LOAD))
        seeds = os.path.join(self.tmp.name, "ovl.seeds")
        with open(seeds, "w") as f:
            f.write(f"0x{self.LOAD + 0x2C:08X}\n0x{self.LOAD + 0x38:08X}\n0x{self.LOAD + 0x50:08X}\n")
        self.out = os.path.join(self.tmp.name, "out")
        self.proc = subprocess.run(
            [sys.executable, "-B", os.path.join(SOURCE_DIR, "tools", "codegen", "fenwarp_codegen.py"),
             "shard", "--exe", self.exe, "--seeds", seeds, "--out-dir", self.out],
            capture_output=True, text=True,
        )
        self.assertEqual(self.proc.returncode, 0, self.proc.stderr)
        import zlib

        self.stem = f"00180000_{zlib.crc32(data):08X}"
        self.data = data
        with open(os.path.join(self.out, self.stem + ".cpp")) as f:
            self.source = f.read()
        with open(os.path.join(self.out, self.stem + ".ranges")) as f:
            self.manifest = f.read()

    def tearDown(self):
        self.tmp.cleanup()

    def test_manifest_and_left_out_trap_function(self):
        import zlib

        lines = self.manifest.splitlines()
        self.assertEqual(lines[0], "# fenwarp overlay provenance hosted-v1")
        self.assertEqual(lines[1:3], ["S 80000000", f"P {self.stem.replace('_', '')}"])
        f1_crc = zlib.crc32(self.data[0x20:0x28])  # jr ra and its delay slot
        self.assertIn(f"F {self.LOAD + 0x20:08X} {f1_crc:08X}", lines)
        self.assertIn(f"R {self.LOAD + 0x20:08X} 8", lines)
        self.assertNotIn(f"F {self.LOAD + 0x2C:08X}", self.manifest)
        self.assertIn(f"function 0x{self.LOAD + 0x2C:08X} left to the interpreter", self.proc.stderr)
        self.assertNotIn(f"F {self.LOAD + 0x50:08X}", self.manifest)
        self.assertIn(f"function 0x{self.LOAD + 0x50:08X} left to the interpreter (a move to SR", self.proc.stderr)
        # Every R record's lowest start is its function's entry.
        self.assertIn(f"F {self.LOAD:08X}", self.manifest)
        self.assertIn(f"R {self.LOAD:08X} 20", lines)

    def test_exports_and_a_library_that_needs_nothing_of_the_program(self):
        for name in ("overlay_abi", "overlay_pair_id", "overlay_init", "overlay_flush_cycles"):
            self.assertIn(f"SHARD_EXPORT", self.source)
            self.assertRegex(self.source, rf"SHARD_EXPORT \w+ {name}\(")
        self.assertIn(f"SHARD_EXPORT void func_{self.LOAD:08X}(CPUState* ctx)", self.source)
        self.assertNotIn("psx_guest.h", self.source)
        cxx = os.environ.get("FENWARP_CXX", "c++")
        lib = os.path.join(self.tmp.name, self.stem + ".so")
        proc = subprocess.run(
            [cxx, "-std=c++20", "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-Wall", "-Wextra",
             "-Werror", "-I", os.path.join(SOURCE_DIR, "runtime", "include"), "-Wl,-z,defs",
             "-Wl,-Bsymbolic", os.path.join(self.out, self.stem + ".cpp"), "-o", lib],
            capture_output=True, text=True,
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        nm = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True)
        exported = {line.split()[-1] for line in nm.stdout.splitlines()}
        self.assertTrue({"overlay_abi", "overlay_pair_id", "overlay_init", "overlay_flush_cycles",
                         f"func_{self.LOAD:08X}", f"func_{self.LOAD + 0x20:08X}"} <= exported)
        self.assertNotIn(f"func_{self.LOAD + 0x2C:08X}", exported)
        undefined = subprocess.run(["nm", "-D", "--undefined-only", lib], capture_output=True, text=True)
        names = [line.split()[-1] for line in undefined.stdout.splitlines()]
        self.assertEqual([n for n in names if n.startswith(("psx_", "gte_", "g_", "overlay_"))], [])

    def test_unaligned_word_functions_are_emitted(self):
        self.assertIn(f"F {self.LOAD + 0x38:08X}", self.manifest)
        body = self.source.split(f"func_{self.LOAD + 0x38:08X}(CPUState* ctx) {{")[1]
        # The loads pass their destination and base register to the timed load slot.
        self.assertIn(f"psx_lwl(ctx, addr, ctx->gpr[{T0}], {T0}u, 0x{1 << A0:08X}u)", body)
        self.assertIn(f"psx_lwr(ctx, addr, ctx->gpr[{T0}], {T0}u, 0x{1 << A0:08X}u)", body)
        self.assertIn("psx_swl(ctx, addr, v);", body)
        self.assertIn("psx_swr(ctx, addr, v);", body)

    def test_every_instruction_takes_the_interpreters_step(self):
        body = self.source.split(f"func_{self.LOAD:08X}(CPUState* ctx) {{")[1].split("\n}\n")[0]
        # addiu sp (rs and rt), sw ra (rs and rt), jal (r31) and its delay slot.
        for pc, mask in ((0, (1 << SP)), (4, (1 << SP) | (1 << RA)), (8, 1 << RA), (12, 0)):
            self.assertIn(f"insn_step(ctx, 0x{self.LOAD + pc:08X}u, 0x{mask:08X}u);", body)
        # The load takes only the fetch; its slot gets the destination and the base register.
        self.assertIn(f"load_fetch(ctx, 0x{self.LOAD + 0x10:08X}u);", body)
        self.assertIn(f"timed_word(ctx, addr, {RA}u, 0x{1 << SP:08X}u)", body)
        self.assertNotIn("psx_native_span_charge", self.source)

    def test_blocks_end_through_the_table(self):
        # f1 is register work and a return only, yet a shard has no quick block end.
        self.assertNotIn("quick", self.source)
        self.assertNotIn("pgxp_on", self.source)

    def test_resume_and_bad_entry(self):
        body = self.source.split(f"func_{self.LOAD:08X}(CPUState* ctx) {{")[1]
        self.assertIn(f"case 0x{(self.LOAD + 0x10) & 0x1FFFFFFF:08X}u:", body)
        self.assertIn(f"cb->native_bad_entry(ctx, 0x{self.LOAD:08X}u, p);", body)


class CommandTest(unittest.TestCase):
    """The command line: failures are one line on stderr and exit code 1."""

    def run_codegen(self, *args):
        return subprocess.run(
            [sys.executable, "-B", os.path.join(SOURCE_DIR, "tools", "codegen", "fenwarp_codegen.py"), *args],
            capture_output=True, text=True,
        )

    def test_failures(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out.cpp")
            rom = Rom().put(0, lw(V0, 0, A0), addu(V1, V0, ZERO), jr(ZERO), NOP).put(0x180, BREAK)
            project = TempProject(rom)
            try:
                cases = {
                    "registry full": (["registry", "--out", out] + [f"p{n}" for n in range(9)], "at most 8"),
                    "bad prefix": (["registry", "--out", out, "9lives"], "not a C++ identifier"),
                    "hazard": (["bios", "--profile", project.profile, "--prefix", "x", "--out", out], "0xBFC00000: lw"),
                    "missing profile": (["bios", "--profile", os.path.join(d, "none.toml"), "--prefix", "x", "--out", out], "config file not found"),
                }
                for what, (args, message) in cases.items():
                    with self.subTest(what):
                        proc = self.run_codegen(*args)
                        self.assertEqual(proc.returncode, 1, proc.stderr)
                        self.assertIn(message, proc.stderr)
                        self.assertFalse(os.path.exists(out))
            finally:
                project.close()


if __name__ == "__main__":
    unittest.main()
