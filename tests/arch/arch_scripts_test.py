"""The architecture checks on small made-up builds: a console library under runtime/psx/core, an
OBJECT library above it, a library beside it and a BIOS archive; and a console with the layers split
out of it (the renderer and the debug server). Each is compiled in a temporary folder with a
compile_commands.json and the library list the build writes. Shows what each check counts,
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
void (*const kHooks[1])(int) = {poke}; // relocated but read-only: not
struct ConsoleRecord { int a; int b; } g_console;  // a record: counted apart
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
int g_upper_loose;                    // counted with its folder, never the console's
struct UpperRecord { int a; } g_upper;  // its folder's record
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

# The layered console: the console calls the renderer and the debug server, the renderer calls
# the console (down) and the debug server (up), and the debug server calls the renderer (down).
LAYERED_CONSOLE_CPP = r"""
void gl_draw();
void debug_command();
int g_console_loose;                  // counted
void console_poll() { gl_draw(); debug_command(); }
"""
LAYERED_GL_CPP = r"""
void console_poll();
void debug_command();
int g_gl_loose;                       // counted with the console's
void gl_draw() { console_poll(); debug_command(); }
"""
LAYERED_DEBUG_CPP = r"""
void gl_draw();
int g_debug_loose;                    // counted with the console's
void debug_command() { gl_draw(); }
"""
LAYERED_LIBRARIES = """\
psx_console STATIC_LIBRARY runtime/psx/core
fenwarp_gl STATIC_LIBRARY runtime/gl psx_console
fenwarp_debug_server STATIC_LIBRARY runtime/debug fenwarp_gl psx_console
"""
LAYERED_UNITS = [("psx_console", "runtime/psx/core", "console.cpp", LAYERED_CONSOLE_CPP),
                 ("fenwarp_gl", "runtime/gl", "gl.cpp", LAYERED_GL_CPP),
                 ("fenwarp_debug_server", "runtime/debug", "debug.cpp", LAYERED_DEBUG_CPP)]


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


class BuildCase(unittest.TestCase):
    """A made-up build of UNITS with the library list LIBRARIES in a temporary folder."""
    UNITS = UNITS
    LIBRARIES = LIBRARIES

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="arch-scripts-")
        root = cls.root = cls.scratch.name
        cls.build = os.path.join(root, "build")
        commands = []
        for library, folder, name, text in cls.UNITS:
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
        cls.library_list(cls.LIBRARIES)
        bios_source = write(os.path.join(root, "bios.cpp"), BIOS_CPP)
        bios_obj = os.path.join(root, "bios.o")
        subprocess.run(["c++", "-c", "-o", bios_obj, bios_source], check=True)
        cls.bios = os.path.join(root, "libbios.a")
        subprocess.run(["ar", "rcs", cls.bios, bios_obj], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def library_list(cls, text):
        write(os.path.join(cls.build, "tests", "arch", "arch_libraries.txt"), text)

    def file(self, name, text):
        return write(os.path.join(self.root, name), text)

    def loose(self, ceiling, allow="g_abi_word | guest ABI | psx/core/console\n",
              records="g_console | the console's state | psx/core/console\n", *extra):
        return script("check_loose_objects.py", "--build", self.build, "--source", self.root,
                      "--allow", self.file("allow.txt", allow),
                      "--records", self.file("records.txt", records),
                      "--ceiling", self.file("ceiling.txt", f"# ceiling\n{ceiling}\n"), "--list",
                      *extra)

    def upward(self, listed, *extra):
        path = self.file("upward.txt", listed)
        return script("check_upward_symbols.py", "--build", self.build, "--list", path, *extra)

    def assert_upward_fails(self, rows):
        """Each (list text, message) row: the check fails on that list and prints the message."""
        for listed, text in rows:
            with self.subTest(listed=listed):
                code, out = self.upward(listed)
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)


class MadeUpBuild(BuildCase):
    def test_loose_objects_are_the_mutable_ones_of_static_storage(self):
        code, out = self.loose(4)
        self.assertEqual(code, 0, out)
        counted = sorted(line.split("\t")[2] for line in out.splitlines() if line.count("\t") == 2)
        self.assertEqual(counted, ["(anonymous namespace)::s_hidden", "count()::calls",
                                   "dynamic()::v", "g_loose"], out)
        self.assertIn("psx/core                6        1                  4", out)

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
                ("g_abi_word | psx/core/console\n", "expected \"name | reason | component\""),
                ("g_abi_word | guest ABI | psx/core/console\n"
                 "g_console | a record | psx/core/console\n", "g_console is listed as a record too")]
        for allow, text in rows:
            with self.subTest(allow=allow):
                code, out = self.loose(5, allow)
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)

    def test_record_rows_name_an_object_too(self):
        code, out = self.loose(5, records="g_console | its state | psx/core/other\n")
        self.assertEqual(code, 1, out)
        self.assertIn("g_console is no loose object of psx/core/other any more", out)

    def test_a_folder_above_the_console_is_counted_on_its_own(self):
        rows = [(1, "", "g_upper | its state | upper/upper\n", 0, ["g_upper_loose"]),
                (0, "", "g_upper | its state | upper/upper\n", 1, ["g_upper_loose"]),
                (0, "g_upper_loose | shared | upper/upper\n", "g_upper | its state | upper/upper\n",
                 0, []),
                (2, "", "", 0, ["g_upper", "g_upper_loose"])]
        for ceiling, allow, records, want, names in rows:
            with self.subTest(ceiling=ceiling, allow=allow, records=records):
                code, out = self.loose(ceiling, allow, records, "--folder", "runtime/upper")
                self.assertEqual(code, want, out)
                counted = sorted(line.split("\t")[2] for line in out.splitlines()
                                 if line.count("\t") == 2)
                self.assertEqual(counted, names, out)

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
        self.assert_upward_fails(rows)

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


class LayeredBuild(BuildCase):
    UNITS = LAYERED_UNITS
    LIBRARIES = LAYERED_LIBRARIES

    def setUp(self):
        self.library_list(LAYERED_LIBRARIES)

    def test_each_layer_calls_only_the_ones_below(self):
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        self.assertEqual(read(os.path.join(self.root, "upward.txt")).split("\n\n", 1)[1],
                         "[fenwarp_debug_server]\ndebug_command()\n\n"
                         "[fenwarp_gl]\ngl_draw()\n\n"
                         "[fenwarp_gl -> fenwarp_debug_server]\ndebug_command()\n")
        self.assertIn("fenwarp_debug_server: 1 symbol(s) fenwarp_gl calls upward", out)
        self.assertIn("fenwarp_gl: 1 symbol(s) the console calls upward", out)
        code, out = self.upward(read(os.path.join(self.root, "upward.txt")))
        self.assertEqual(code, 0, out)
        self.assertIn("3 upward symbol(s), all on the list", out)

    def test_a_higher_layers_list_may_only_shrink_too(self):
        listed = "[fenwarp_debug_server]\ndebug_command()\n[fenwarp_gl]\ngl_draw()\n"
        rows = [(listed, "NEW upward symbol: debug_command() (defined by fenwarp_debug_server, "
                 "called by fenwarp_gl)"),
                (listed + "[fenwarp_gl -> fenwarp_debug_server]\ndebug_command()\ngone()\n",
                 "upward.txt:7: gone() (fenwarp_gl -> fenwarp_debug_server) is no longer an "
                 "upward symbol: delete")]
        self.assert_upward_fails(rows)

    def test_a_layer_not_built_yet_is_skipped(self):
        self.library_list("".join(line + "\n" for line in LAYERED_LIBRARIES.splitlines()
                                  if not line.startswith("fenwarp_debug_server")))
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        self.assertEqual(read(os.path.join(self.root, "upward.txt")).split("\n\n", 1)[1],
                         "[fenwarp_gl]\ngl_draw()\n")

    def test_loose_objects_keep_their_folder_in_the_layers(self):
        code, out = self.loose(3, allow="", records="")
        counted = sorted(tuple(line.split("\t")[::2]) for line in out.splitlines()
                         if line.count("\t") == 2)
        self.assertEqual(counted, [("debug", "g_debug_loose"), ("gl", "g_gl_loose"),
                                   ("psx/core", "g_console_loose")], out)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
