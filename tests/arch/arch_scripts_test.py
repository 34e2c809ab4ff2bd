"""The architecture checks on a small made-up build: a console library under runtime/psx/core, an
OBJECT library above it, a library beside it and a BIOS archive, compiled in a temporary folder
with a compile_commands.json and the library list the build writes. Shows what each check counts,
ignores and reports, and that it fails where it must.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

CONSOLE_CPP = r"""
#include <cstdio>
#include <cstdlib>
int g_abi_word;                       // allowed by name
int g_loose;                          // counted
namespace { int s_hidden; }           // counted
void poke(int v) { s_hidden = v; }
int count() { static int calls; return ++calls + s_hidden; }  // counted (function-local)
int dynamic() { static int v = std::rand(); return v; }       // counted, its guard is not
struct Shape { virtual ~Shape(); virtual int sides(); };     // vtable and typeinfo: not
Shape::~Shape() {}
int Shape::sides() { return 0; }
const int kTable[4] = {1, 2, 3, 4};   // read-only: not
void upper_call();
void upper_call_two();
inline int shared_inline() { return 7; }
int use() {
    upper_call();
    upper_call_two();
    std::puts("x");                   // the C library: not upward
    return shared_inline();
}
"""
UPPER_CPP = r"""
void upper_call() {}
void upper_call_two() {}
inline int shared_inline() { return 7; }
int keep() { return shared_inline(); } // a weak copy: not upward
"""
BESIDE_CPP = r"""
void beside() {}
"""
BIOS_CPP = r"""
extern int g_abi_word;
extern int g_loose;
int count();
int guest() { return g_abi_word + g_loose + count(); }
"""
LIBRARIES = """\
psx_console STATIC_LIBRARY runtime/psx/core fenwarp_util
fenwarp_upper OBJECT_LIBRARY runtime/upper fenwarp_middle
fenwarp_middle STATIC_LIBRARY runtime/middle psx_console
fenwarp_util STATIC_LIBRARY runtime/util
"""
UNITS = [("psx_console", "runtime/psx/core", "console.cpp", CONSOLE_CPP),
         ("fenwarp_upper", "runtime/upper", "upper.cpp", UPPER_CPP),
         ("fenwarp_util", "runtime/util", "beside.cpp", BESIDE_CPP)]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def script(name, *args):
    proc = subprocess.run([sys.executable, "-B", os.path.join(HERE, name), *args],
                          capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


class MadeUpBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="arch-scripts-")
        root = cls.root = cls.scratch.name
        cls.build = os.path.join(root, "build")
        commands = []
        for library, folder, name, text in UNITS:
            source = os.path.join(root, folder, name)
            os.makedirs(os.path.dirname(source), exist_ok=True)
            write(source, text)
            obj = f"{folder}/CMakeFiles/{library}.dir/{name}.o"
            os.makedirs(os.path.join(cls.build, os.path.dirname(obj)), exist_ok=True)
            command = f"c++ -O1 -o {obj} -c {source}"
            subprocess.run(command.split(), cwd=cls.build, check=True)
            commands.append({"directory": cls.build, "command": command, "file": source})
        write(os.path.join(cls.build, "compile_commands.json"), json.dumps(commands))
        os.makedirs(os.path.join(cls.build, "tests", "arch"))
        write(os.path.join(cls.build, "tests", "arch", "arch_libraries.txt"), LIBRARIES)
        bios_source = write(os.path.join(root, "bios.cpp"), BIOS_CPP)
        bios_obj = os.path.join(root, "bios.o")
        subprocess.run(["c++", "-c", "-o", bios_obj, bios_source], check=True)
        cls.bios = os.path.join(root, "libbios.a")
        subprocess.run(["ar", "rcs", cls.bios, bios_obj], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def file(self, name, text):
        return write(os.path.join(self.root, name), text)

    def loose(self, ceiling, allow="g_abi_word | guest ABI | psx/core/console\n"):
        return script("check_loose_objects.py", "--build", self.build, "--source", self.root,
                      "--allow", self.file("allow.txt", allow),
                      "--ceiling", self.file("ceiling.txt", f"# ceiling\n{ceiling}\n"), "--list")

    def test_loose_objects_are_the_mutable_ones_of_static_storage(self):
        code, out = self.loose(4)
        self.assertEqual(code, 0, out)
        counted = sorted(line.split("\t")[2] for line in out.splitlines() if line.count("\t") == 2)
        self.assertEqual(counted, ["(anonymous namespace)::s_hidden", "count()::calls",
                                   "dynamic()::v", "g_loose"], out)
        self.assertIn("psx/core                5                        4", out)

    def test_loose_object_ceiling(self):
        rows = [(4, 0, None), (3, 1, "more than the ceiling 3"),
                (5, 0, "lower the ceiling in")]
        for ceiling, want, text in rows:
            with self.subTest(ceiling=ceiling):
                code, out = self.loose(ceiling)
                self.assertEqual(code, want, out)
                if text:
                    self.assertIn(text, out)

    def test_allow_rows_name_an_object_of_their_component(self):
        rows = [("g_abi_word | guest ABI | psx/core/other\n", "g_abi_word is no loose object of "
                 "psx/core/other any more"),
                ("g_gone | guest ABI | psx/core/console\n", "g_gone is no loose object"),
                ("g_abi_word | psx/core/console\n", "expected \"name | reason | component\"")]
        for allow, text in rows:
            with self.subTest(allow=allow):
                code, out = self.loose(5, allow)
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)

    def upward(self, listed, *extra):
        path = self.file("upward.txt", listed)
        return script("check_upward_symbols.py", "--build", self.build, "--list", path, *extra)

    def test_upward_symbols_are_the_strong_ones_above(self):
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        listed = read(os.path.join(self.root, "upward.txt"))
        self.assertIn("[fenwarp_upper]\nupper_call()\nupper_call_two()\n", listed)
        self.assertNotIn("shared_inline", listed)
        self.assertNotIn("puts", listed)
        self.assertNotIn("beside", listed)
        code, out = self.upward(listed)
        self.assertEqual(code, 0, out)

    def test_upward_list_may_only_shrink_with_the_code(self):
        rows = [("[fenwarp_upper]\nupper_call()\n", "NEW upward symbol: upper_call_two()"),
                ("[fenwarp_upper]\nupper_call()\nupper_call_two()\ngone()\n",
                 "upward.txt:4: gone() (fenwarp_upper) is no longer an upward symbol: delete")]
        for listed, text in rows:
            with self.subTest(listed=listed):
                code, out = self.upward(listed)
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)

    def test_bios_abi_is_the_data_the_unit_reaches(self):
        path = os.path.join(self.root, "abi.txt")
        code, out = script("check_bios_abi.py", "--build", self.build, "--unit", self.bios,
                           "--list", path, "--write")
        self.assertEqual(code, 0, out)
        names = [line for line in read(path).splitlines() if not line.startswith("#")]
        self.assertEqual(names, ["g_abi_word", "g_loose"])
        self.file("abi.txt", "g_abi_word\ng_other\n")
        code, out = script("check_bios_abi.py", "--build", self.build, "--unit", self.bios,
                           "--list", path)
        self.assertEqual(code, 1, out)
        self.assertIn("now reaches g_loose", out)
        self.assertIn("no longer reaches g_other", out)


if __name__ == "__main__":
    unittest.main()
