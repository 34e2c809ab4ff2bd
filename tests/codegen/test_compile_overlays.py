"""The autocompile child (tools/codegen/compile_overlays.py) and the generator's capture-window
input, on small capture documents written here."""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from test_codegen import A0, BREAK, NOP, RA, SOURCE_DIR, V0, i_type, j_type, jr, r_type

CODEGEN = os.path.join(SOURCE_DIR, "tools", "codegen")
CHILD = os.path.join(CODEGEN, "compile_overlays.py")
CXX = os.environ.get("FENWARP_CXX", "c++")
SCHEMA = "fenwarp overlay capture v3"
GAME = "FIXTURE"


def addiu(rt, rs, imm):
    return i_type(0x09, rs, rt, imm)


def words(*ws):
    return b"".join(struct.pack("<I", w) for w in ws)


def window(load, run, guard, planes, executed=()):
    """One window object as the program writes it; planes maps plane keys to address lists."""
    data = run + guard
    listed = sorted({a for addrs in planes.values() for a in addrs} | set(executed))
    return {
        "schema": SCHEMA,
        "load_addr": f"0x{load:08X}",
        "size": len(data),
        "guard_bytes": len(guard),
        "bytes_b64": base64.b64encode(data).decode(),
        "executed_pcs": [f"0x{0x80000000 | (a & 0x1FFFFFFF):08X}" for a in listed],
        "dispatch_entry_pcs": [f"0x{0x80000000 | (a & 0x1FFFFFFF):08X}" for a in listed if a not in executed],
        "dispatch_entry_segments": {k: [f"0x{a:08X}" for a in planes.get(k, [])]
                                    for k in ("kuseg", "kseg0", "kseg1")},
        "function_entry_pcs": [],
        "seeds": [],
    }


def stem(load, run, entries):
    listed = zlib.crc32(words(*sorted(entries)))
    return f"{load & 0x1FFFFFFF:08X}_{zlib.crc32(run):08X}_{listed:08X}"


# Window 0 at 0x80180000: f0 (+0) returns a0 + 1, f1 (+0x10) returns a0 + 3; the game entered f0
# through kseg0 and f1 through kuseg. Window 1 at 0x80190000: one jump whose delay slot is the
# window's guard word, entered through kseg1. Window 2 was only executed: nothing to build.
RUN0 = words(addiu(V0, A0, 1), jr(RA), NOP, NOP, jr(RA), addiu(V0, A0, 3))
RUN1 = words(jr(RA))
GUARD1 = words(addiu(V0, A0, 7))
DOC = [
    window(0x80180000, RUN0, words(NOP), {"kseg0": [0x80180000], "kuseg": [0x00180010]}),
    window(0x80190000, RUN1, GUARD1, {"kseg1": [0xA0190000]}),
    window(0x801A0000, RUN1, b"", {}, executed=[0x801A0000]),
]
NAMES = {
    "": stem(0x80180000, RUN0, [0x80180000]),
    "seg-kuseg": stem(0x00180000, RUN0, [0x00180010]),
    "seg-kseg1": stem(0xA0190000, RUN1, [0xA0190000]),
}


class ChildFolder:
    """A temporary folder with the document, the shard directory and the child's TMPDIR."""

    def __init__(self, doc=DOC):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.captures = os.path.join(self.dir, "overlay_captures.json")
        with open(self.captures, "w") as f:
            json.dump(doc, f, indent=2)
        # The program's layout: the gcc tier's folder of the game below the cache root, and a
        # toolchain folder with the recompiler and the shard headers.
        self.cache = os.path.join(self.dir, "cache")
        self.shards = os.path.join(self.cache, GAME, "gcc", "linux-x64", "cg18_00000000_gc00000000_f2")
        self.tmpdir = os.path.join(self.dir, "tmp")
        self.toolchain = os.path.join(self.dir, "toolchain")
        os.makedirs(self.shards)
        os.makedirs(self.tmpdir)
        os.makedirs(self.toolchain)
        os.symlink(os.path.join(CODEGEN, "fenwarp_codegen.py"), os.path.join(self.toolchain, "fenwarp-game"))
        os.symlink(os.path.join(SOURCE_DIR, "runtime", "include"), os.path.join(self.toolchain, "include"))
        with open(os.path.join(self.dir, "game.toml"), "w") as f:
            f.write(f'[game]\nname = "Fixture"\nid = "{GAME}"\n')

    def run(self, *args, env=None, shard_dir=True):
        full = {k: v for k, v in os.environ.items() if not k.startswith("PSX_OVERLAY_")}
        full["TMPDIR"] = self.tmpdir
        if shard_dir:
            full["PSX_OVERLAY_SHARD_DIR"] = self.shards
        full.update(env or {})
        return subprocess.run([sys.executable, CHILD, *args], capture_output=True, text=True, env=full,
                              cwd=self.dir)

    def files(self):
        return sorted(os.path.relpath(os.path.join(d, n), self.shards)
                      for d, _, names in os.walk(self.shards) for n in names)

    def close(self):
        self.tmp.cleanup()


def manifest_lines(path):
    with open(path) as f:
        return f.read().splitlines()


class ChildBuildTest(unittest.TestCase):
    """One real build of the document, then the same document again."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ChildFolder()
        # The program's built command: the recompiler and the headers from the toolchain folder,
        # relative paths from the working folder.
        cls.first = cls.folder.run("--captures", cls.folder.captures, "--gcc", CXX, "--compiler", "gcc",
                                   "--game-toml", "game.toml", "--cps", "--project-root", cls.folder.toolchain,
                                   "--out-dir", "cache")
        # Every library exists already: nothing is compiled, so no compiler is named.
        cls.second = cls.folder.run(env={"PSX_OVERLAY_CAPTURES": cls.folder.captures})

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def path(self, subdir, suffix):
        return os.path.join(self.folder.shards, subdir, NAMES[subdir] + suffix)

    def test_names_output_lines_and_exit(self):
        self.assertEqual(self.first.returncode, 0, self.first.stdout + self.first.stderr)
        lines = self.first.stdout.splitlines()
        published = sorted(os.path.abspath(self.path(s, ".so")) for s in NAMES)
        self.assertEqual(sorted(lines[:-1]), [f"PSX_SHARD_PUBLISHED {p}" for p in published])
        self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=3 failed=0 skipped=0")
        self.assertTrue(self.first.stdout.endswith("\n"))
        for name in NAMES.values():
            self.assertRegex(name + ".so", r"^[0-9A-F]{8}_[0-9A-F]{8}_[0-9A-F]{8}\.so$")
        # Only the libraries and their manifests; no temporary file here or in TMPDIR.
        self.assertEqual(self.folder.files(), sorted(os.path.join(s, NAMES[s] + x) if s else NAMES[s] + x
                                                     for s in NAMES for x in (".ranges", ".so")))
        self.assertEqual(os.listdir(self.folder.tmpdir), [])

    def test_manifests_of_each_plane(self):
        # F addresses in the plane's segment, R ranges as kseg0 addresses.
        cases = [
            ("", "80000000", "00180000", RUN0, [f"F 80180000 {zlib.crc32(RUN0[:12]):08X}", "R 80180000 C"]),
            ("seg-kuseg", "00000000", "00180000", RUN0,
             [f"F 00180010 {zlib.crc32(RUN0[16:24]):08X}", "R 80180010 8"]),
            # The jump's delay slot is the guard word: its range and checksum include it.
            ("seg-kseg1", "A0000000", "00190000", RUN1,
             [f"F A0190000 {zlib.crc32(RUN1 + GUARD1):08X}", "R 80190000 8"]),
        ]
        for subdir, segment, region, run, records in cases:
            with self.subTest(subdir or "kseg0"):
                lines = manifest_lines(self.path(subdir, ".ranges"))
                self.assertEqual(lines[:3], ["# fenwarp overlay provenance hosted-v1", f"S {segment}",
                                             f"P {region}{zlib.crc32(run):08X}"])
                self.assertEqual(lines[3:], records)

    def test_libraries_export_their_functions(self):
        for subdir, entry in (("", 0x80180000), ("seg-kuseg", 0x00180010), ("seg-kseg1", 0xA0190000)):
            with self.subTest(subdir or "kseg0"):
                nm = subprocess.run(["nm", "-D", "--defined-only", self.path(subdir, ".so")],
                                    capture_output=True, text=True)
                exported = {line.split()[-1] for line in nm.stdout.splitlines()}
                self.assertTrue({"overlay_abi", "overlay_pair_id", f"func_{entry:08X}"} <= exported)

    def test_existing_libraries_are_skipped(self):
        self.assertEqual(self.second.returncode, 0, self.second.stderr)
        self.assertEqual(self.second.stdout, "PSX_SHARD_RESULT ok=0 failed=0 skipped=3\n")


class ChildRefusalTest(unittest.TestCase):
    """Runs that compile nothing (missing inputs, failing windows), and the tcc tier."""

    def setUp(self):
        self.folder = ChildFolder()

    def tearDown(self):
        self.folder.close()

    def test_missing_inputs_end_with_exit_2(self):
        bad = os.path.join(self.folder.dir, "bad.json")
        with open(bad, "w") as f:
            f.write("[{")
        cases = {
            "no shard directory": (["--captures", self.folder.captures], False, "PSX_OVERLAY_SHARD_DIR"),
            "no document named": ([], True, "no capture document"),
            "no such document": (["--captures", os.path.join(self.folder.dir, "none.json")], True, "none.json"),
            "not JSON": (["--captures", bad], True, "not a capture document"),
            "unknown option": (["--captures", self.folder.captures, "--frobnicate"], True, "--frobnicate"),
        }
        for what, (args, shard_dir, message) in cases.items():
            with self.subTest(what):
                proc = self.folder.run(*args, shard_dir=shard_dir)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(proc.stdout, "PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")
                self.assertIn(message, proc.stderr)
        self.assertEqual(self.folder.files(), [])

    def test_a_shard_directory_the_program_does_not_read_is_refused(self):
        other = os.path.join(self.folder.dir, "other.toml")
        with open(other, "w") as f:
            f.write('[game]\nid = "OTHER"\n')
        cases = {
            "another cache root": (["--out-dir", os.path.join(self.folder.dir, "elsewhere")], "elsewhere"),
            "another tier": (["--out-dir", "cache", "--compiler", "tcc", "--tcc", "tcc"], "tcc tier's folder"),
            "another game": (["--out-dir", "cache", "--game-toml", other], "folder of OTHER"),
            "no game configuration": (["--out-dir", "cache", "--game-toml", "none.toml"], "none.toml"),
        }
        for what, (args, message) in cases.items():
            with self.subTest(what):
                proc = self.folder.run("--captures", self.folder.captures, "--gcc", CXX, *args)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(proc.stdout, "PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")
                self.assertIn(message, proc.stderr)
        self.assertEqual(self.folder.files(), [])
        # The id may stand in a [program] table; a configuration without one keeps its shards in
        # an empty game folder. Accepted folders reach the compiler (here one that fails).
        program = os.path.join(self.folder.dir, "program.toml")
        with open(program, "w") as f:
            f.write(f'[program]\nid = "{GAME}"\n')
        unnamed = os.path.join(self.folder.dir, "unnamed.toml")
        with open(unnamed, "w") as f:
            f.write('[game]\nname = "x"\n')
        long_id = os.path.join(self.folder.dir, "long.toml")
        with open(long_id, "w") as f:
            f.write(f'[game]\nid = "{"L" * 70}"\n')
        accepted = {
            "a [program] id": (program, self.folder.shards),
            # The program keeps 63 characters of an id in the folder's name.
            "a long id": (long_id, os.path.join(self.folder.cache, "L" * 63, "gcc", "linux-x64", "cg")),
            "no id": (unnamed, os.path.join(self.folder.cache, "gcc", "linux-x64", "cg18_00000000_gc00000000_f2")),
        }
        for what, (config, shards) in accepted.items():
            with self.subTest(what):
                proc = self.folder.run("--captures", self.folder.captures, "--gcc", "false", "--out-dir", "cache",
                                       "--game-toml", config, env={"PSX_OVERLAY_SHARD_DIR": shards})
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn("false exited with 1", proc.stderr)

    def test_the_recompiler_named_translates(self):
        # A recompiler that fails fails every shard it was to translate; one that writes nothing
        # leaves them unbuilt.
        cases = {"false": ("the recompiler wrote no shard of it (it exited with 1)", 3),
                 "true": ("the recompiler wrote no shard of it\n", 3)}
        for name, (message, count) in cases.items():
            with self.subTest(name):
                proc = self.folder.run("--captures", self.folder.captures, "--gcc", CXX,
                                       "--recompiler", shutil.which(name))
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stdout, f"PSX_SHARD_RESULT ok=0 failed={count} skipped=0\n")
                self.assertEqual(proc.stderr.count(message), count, proc.stderr)
        self.assertEqual(self.folder.files(), [])

    def test_the_tcc_tier_builds_c_shards(self):
        tcc = shutil.which("tcc")
        self.assertIsNotNone(tcc, "tcc is not installed (tools/setup.sh)")
        shards = os.path.join(self.folder.cache, GAME, "tcc", "linux-x64", "cg18_00000000_gc00000000_f2")
        proc = self.folder.run("--captures", self.folder.captures, "--compiler", "tcc", "--tcc", tcc,
                               "--game-toml", "game.toml", "--out-dir", "cache",
                               env={"PSX_OVERLAY_SHARD_DIR": shards})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.splitlines()[-1], "PSX_SHARD_RESULT ok=3 failed=0 skipped=0")
        for subdir, entry in (("", 0x80180000), ("seg-kuseg", 0x00180010), ("seg-kseg1", 0xA0190000)):
            with self.subTest(subdir or "kseg0"):
                library = os.path.join(shards, subdir, NAMES[subdir] + ".so")
                self.assertIn(f"PSX_SHARD_PUBLISHED {library}", proc.stdout)
                nm = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True)
                exported = {line.split()[-1] for line in nm.stdout.splitlines()}
                self.assertTrue({"overlay_abi", "overlay_pair_id", "overlay_init", f"func_{entry:08X}"} <= exported)
                self.assertNotIn("flush_cycles", exported)
        # Without tcc the tier builds nothing.
        proc = self.folder.run("--captures", self.folder.captures, "--compiler", "tcc",
                               env={"PSX_OVERLAY_SHARD_DIR": self.folder.shards, "PATH": self.folder.tmpdir})
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.count("no tcc: give --tcc or put tcc on PATH"), 3, proc.stderr)

    def test_a_plane_that_cannot_be_translated_keeps_the_others(self):
        # The kuseg plane's entry is a BREAK, which the shard leaves to the interpreter: that
        # shard has no function, the kseg0 one is built.
        run = words(addiu(V0, A0, 1), jr(RA), NOP, NOP, BREAK)
        folder = ChildFolder([window(0x80180000, run, words(NOP), {"kseg0": [0x80180000], "kuseg": [0x00180010]})])
        try:
            proc = folder.run("--captures", folder.captures, "--gcc", CXX)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stdout.splitlines()[-1], "PSX_SHARD_RESULT ok=1 failed=1 skipped=0")
            self.assertIn("window 0 (kuseg at 0x00180000): the recompiler wrote no shard of it (it exited with 1)",
                          proc.stderr)
            self.assertIn("no function of the image can be translated", proc.stderr)
            self.assertEqual(folder.files(), sorted(stem(0x80180000, run, [0x80180000]) + x for x in (".ranges", ".so")))
        finally:
            folder.close()

    def test_failed_windows_and_compiles_count_and_leave_nothing(self):
        outside = window(0x80180000, RUN0, b"", {"kseg0": [0x80190000]})
        broken = dict(DOC[0], bytes_b64="!!")
        folder = ChildFolder([outside, broken, DOC[1]])
        try:
            proc = folder.run("--captures", folder.captures, "--gcc", "false")
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stdout, "PSX_SHARD_RESULT ok=0 failed=3 skipped=0\n")
            self.assertIn("window 0: kseg0 entry 0x80190000 is not in the window", proc.stderr)
            self.assertIn("window 1: bytes_b64 is not base64", proc.stderr)
            self.assertIn("window 2 (kseg1 at 0xA0190000): false exited with 1", proc.stderr)
            self.assertEqual(folder.files(), [])
            self.assertEqual(os.listdir(folder.tmpdir), [])
        finally:
            folder.close()

    def test_a_document_rewritten_during_the_run_builds_what_was_listed(self):
        # The program keeps writing its capture document while a run is on; a recompiler that
        # read the newer document would find other windows at the indexes listed. This one
        # rewrites the named document (its windows reversed) before it translates.
        folder = ChildFolder()
        try:
            recompiler = os.path.join(folder.dir, "rewriting-recompiler")
            with open(recompiler, "w") as f:
                f.write(f"#!{sys.executable}\nimport json, os, sys\n"
                        f"with open({folder.captures!r}) as f:\n    doc = json.load(f)\n"
                        f"with open({folder.captures!r} + '.tmp', 'w') as f:\n    json.dump(doc[::-1], f)\n"
                        f"os.replace({folder.captures!r} + '.tmp', {folder.captures!r})\n"
                        f"os.execv(sys.executable, [sys.executable, "
                        f"{os.path.join(CODEGEN, 'fenwarp_codegen.py')!r}, *sys.argv[1:]])\n")
            os.chmod(recompiler, 0o755)
            proc = folder.run("--captures", folder.captures, "--gcc", CXX, "--recompiler", recompiler)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stdout.splitlines()[-1], "PSX_SHARD_RESULT ok=3 failed=0 skipped=0")
            self.assertEqual(os.listdir(folder.tmpdir), [])
        finally:
            folder.close()


def cop(number, fmt, rt=0, rd=0):
    return (0x10 + number) << 26 | fmt << 21 | rt << 16 | rd << 11


T0, T1, T2, T3, T4, T5, T6, T9 = 8, 9, 10, 11, 12, 13, 14, 25
F1 = 0x80180000 + 60 * 4
# Every form the function emitter writes: loads and stores (unaligned ones too), multiply and
# divide, shifts, comparisons, the trapping arithmetic, the GTE and coprocessor 0 transfers (a
# move to SR would leave its function to the interpreter), each
# branch kind, calls (direct and through a register), SYSCALL and RFE.
WIDE = words(
    i_type(0x0F, 0, T0, 0x8018), i_type(0x0D, T0, T0, 0x100), i_type(0x23, T0, T1, 0), i_type(0x21, T0, T2, 2),
    i_type(0x25, T0, T3, 4), i_type(0x20, T0, T4, 5), i_type(0x24, T0, T5, 6), i_type(0x22, T0, T6, 11),
    i_type(0x26, T0, T6, 8), i_type(0x2B, T0, T1, 12), i_type(0x29, T0, T2, 16), i_type(0x28, T0, T4, 18),
    i_type(0x2A, T0, T6, 23), i_type(0x2E, T0, T6, 20), r_type(0x18, T1, T2), r_type(0x12, rd=15),
    r_type(0x10, rd=16), r_type(0x1B, T1, T3), r_type(0x1A, T1, T2), r_type(0x19, T1, T3), r_type(0x11, T1),
    r_type(0x13, T2), r_type(0x03, rt=T1, rd=17, sa=3), r_type(0x07, T2, T1, 18), r_type(0x2A, T1, T2, 19),
    r_type(0x2B, T1, T2, 20), i_type(0x0A, T1, 21, 0xFFFB), r_type(0x20, T1, T2, 22), i_type(0x08, T1, 23, 7),
    r_type(0x22, T1, T2, 24), cop(2, 4, T1, 0), cop(2, 6, T2, 0), NOP, 0x4A180001, cop(2, 0, T9, 14),
    cop(2, 2, T9, 31), 0x32 << 26 | T0 << 21 | 1 << 16, 0x3A << 26 | T0 << 21 | 1 << 16 | 4, cop(0, 0, T9, 12),
    cop(0, 4, T9, 14), i_type(0x06, T1, 0, 2), NOP, i_type(0x07, T1, 0, 2), NOP, i_type(0x01, T1, 0, 2), NOP,
    i_type(0x01, T1, 1, 2), NOP, i_type(0x05, T1, T2, 2), NOP, j_type(3, (F1 >> 2) & 0x3FFFFFF), NOP,
    r_type(0x09, T0, rd=RA), NOP, r_type(0x0C), jr(RA), NOP, NOP, NOP, NOP,
    0x42000010, jr(RA), NOP)


class CLanguageTest(unittest.TestCase):
    """The C form of a shard compiles as C with tcc and with gcc's strictest C."""

    def test_every_emitted_form_compiles_as_c(self):
        folder = ChildFolder([window(0x80180000, WIDE, words(NOP), {"kseg0": [0x80180000, F1]})])
        try:
            out = os.path.join(folder.dir, "out")
            proc = subprocess.run([sys.executable, "-B", os.path.join(CODEGEN, "fenwarp_codegen.py"), "shard",
                                   "--captures", folder.captures, "--out-dir", out, "--language", "c"],
                                  capture_output=True, text=True)
            self.assertEqual((proc.returncode, proc.stderr), (0, ""))
            source = proc.stdout.strip() + ".c"
            include = os.path.join(SOURCE_DIR, "runtime", "include")
            compilers = {"tcc": ["-shared", "-Wall", "-Werror"],
                         "gcc": ["-std=c11", "-pedantic", "-O1", "-fPIC", "-shared", "-Wall", "-Wextra", "-Werror"]}
            for compiler, flags in compilers.items():
                with self.subTest(compiler):
                    lib = os.path.join(folder.dir, compiler + ".so")
                    built = subprocess.run([compiler, *flags, "-I", include, source, "-o", lib],
                                           capture_output=True, text=True)
                    self.assertEqual(built.returncode, 0, built.stderr)
                    nm = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True)
                    exported = {line.split()[-1] for line in nm.stdout.splitlines()}
                    self.assertTrue({"func_80180000", f"func_{F1:08X}"} <= exported, exported)
        finally:
            folder.close()


class CaptureWindowCommandTest(unittest.TestCase):
    """fenwarp_codegen.py shard with a capture window in place of a PS-X EXE."""

    def run_codegen(self, *args):
        return subprocess.run([sys.executable, "-B", os.path.join(CODEGEN, "fenwarp_codegen.py"), "shard", *args],
                              capture_output=True, text=True)

    def test_sources_and_manifests_per_plane(self):
        with tempfile.TemporaryDirectory() as d:
            folder = ChildFolder()
            try:
                out = os.path.join(d, "out")
                proc = self.run_codegen("--captures", folder.captures, "--window", "0", "--out-dir", out)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(sorted(proc.stdout.splitlines()),
                                 [os.path.join(out, NAMES[""]), os.path.join(out, "seg-kuseg", NAMES["seg-kuseg"])])
                with open(os.path.join(out, "seg-kuseg", NAMES["seg-kuseg"] + ".cpp")) as f:
                    self.assertIn("SHARD_EXPORT void func_00180010(CPUState* ctx)", f.read())
                proc = self.run_codegen("--captures", folder.captures, "--window", "3", "--out-dir", out)
                self.assertEqual(proc.returncode, 1)
                self.assertIn("no window 3 (the document has 3)", proc.stderr)
            finally:
                folder.close()


if __name__ == "__main__":
    unittest.main()
