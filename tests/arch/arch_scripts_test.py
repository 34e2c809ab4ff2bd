"""The architecture checks on small made-up builds: a console library under runtime/psx/core, an
OBJECT library above it, a library beside it and a BIOS archive; a console with the layers split
out of it (the renderer and the debug server); and the same with a library beside the renderer,
a header-only library, a program and include roots, for the checks of the layer order. Each is
compiled in a temporary folder with a compile_commands.json, the lists the build writes and a
layer table of its own. Shows what each check counts, ignores and reports, and that it fails where
it must.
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
# The layer order of the made-up builds, in the layer table's form.
TABLE = """\
| Library | Folder | Links to | What it is |
|---|---|---|---|
| `fenwarp_util` | `util/` | — | below the console |
| `psx_console` | `psx/core/` | `fenwarp_util` | the console |
| `fenwarp_middle` | `middle/` | `psx_console` | above it |
| `fenwarp_upper` | `upper/` | `fenwarp_middle` | above that |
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
LAYERED_TABLE = """\
| Library | Folder | Links to | What it is |
|---|---|---|---|
| `psx_console` | `psx/core/` | — | the console |
| `fenwarp_gl` | `gl/` | `psx_console` | the renderer |
| `fenwarp_debug_server` | `debug/` | `fenwarp_gl` `psx_console` | the debug server |
"""

# The layer order's build: the console's recorder lives in the debug server's folder (a mixed
# folder), the console includes its own recorder (in order, though in a higher folder), the
# header-only table it may include without an edge, and the debug server's header (out of
# order); the renderer calls the library beside it (sideways) and the console calls the renderer
# (upward); the program calls what it links.
LAYER_CONSOLE_CPP = r"""
#include "api/api_table.h"
#include "debug/debug.h"
#include "debug/recorder.h"
void gl_draw();
void console_poll() { record(kSlots); gl_draw(); }
"""
LAYER_RECORDER_CPP = r"""
#include "debug/recorder.h"
int g_recorded;
void record(int v) { g_recorded = v; }
"""
LAYER_GL_CPP = r"""
#include "psx/core/console.h"
void side_call();
void gl_draw() { side_call(); }
"""
LAYER_SIDE_CPP = r"""
#include "psx/core/console.h"
void side_call() { console_poll(); }
"""
LAYER_DEBUG_CPP = r"""
#include "debug/debug.h"
#include "gl/gl.h"
void debug_command() { gl_draw(); }
"""
LAYER_PROGRAM_CPP = r"""
void console_poll();
void debug_command();
int main() { console_poll(); debug_command(); }
"""
LAYER_HEADERS = [("runtime/api/api_table.h", "constexpr int kSlots = 2;\n"),
                 ("runtime/debug/debug.h", "void debug_command();\n"),
                 ("runtime/debug/recorder.h", "void record(int v);\n"),
                 ("runtime/gl/gl.h", "void gl_draw();\n"),
                 ("runtime/psx/core/console.h", "void console_poll();\n")]
LAYER_UNITS = [("psx_console", "runtime/psx/core", "console.cpp", LAYER_CONSOLE_CPP),
               ("psx_console", "runtime/debug", "recorder.cpp", LAYER_RECORDER_CPP),
               ("fenwarp_gl", "runtime/gl", "gl.cpp", LAYER_GL_CPP),
               ("fenwarp_side", "runtime/side", "side.cpp", LAYER_SIDE_CPP),
               ("fenwarp_debug_server", "runtime/debug", "debug.cpp", LAYER_DEBUG_CPP),
               ("program", "tools/program", "main.cpp", LAYER_PROGRAM_CPP)]
LAYER_LIBRARIES = """\
fenwarp_api INTERFACE_LIBRARY runtime/api
psx_console STATIC_LIBRARY runtime/psx/core fenwarp_api
fenwarp_gl STATIC_LIBRARY runtime/gl psx_console
fenwarp_side STATIC_LIBRARY runtime/side psx_console
fenwarp_debug_server STATIC_LIBRARY runtime/debug fenwarp_gl psx_console
program EXECUTABLE tools/program fenwarp_debug_server
"""
LAYER_TABLE = """\
| Library | Folder | Links to | What it is |
|---|---|---|---|
| `fenwarp_api` | `api/` | — | headers only: a table |
| `fenwarp_util` | `util/` | — | below the console |
| `psx_console` | `psx/core/`, the recorder of `debug/` | `fenwarp_util` | the console |
| `fenwarp_gl` | `gl/` | `psx_console` | the renderer |
| `fenwarp_side` | `side/` | `psx_console` | beside the renderer |
| `fenwarp_debug_server` | `debug/` | `fenwarp_gl` `psx_console` | the debug server |
"""
# What each library publishes in its include root: folders under runtime/, or single headers.
LAYER_ROOTS = [("fenwarp_api", "api/api_table.h"), ("psx_console", "psx/core"),
               ("psx_console", "debug"), ("fenwarp_gl", "gl"), ("fenwarp_debug_server", "debug")]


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
    """A made-up build of UNITS and HEADERS with the library list LIBRARIES, the include roots
    ROOTS and the layer table TABLE in a temporary folder."""
    UNITS = UNITS
    HEADERS = []
    LIBRARIES = LIBRARIES
    ROOTS = []
    TABLE = TABLE

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="arch-scripts-")
        root = cls.root = cls.scratch.name
        cls.build = os.path.join(root, "build")
        for path, text in cls.HEADERS:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            write(os.path.join(root, path), text)
        dirs = []
        for library, published in cls.ROOTS:
            link = os.path.join(cls.build, "include-roots", library, published)
            os.makedirs(os.path.dirname(link), exist_ok=True)
            os.symlink(os.path.join(root, "runtime", published), link)
            dirs.append(f"{library} {os.path.join(cls.build, 'include-roots', library)}\n")
        os.makedirs(os.path.join(cls.build, "tests", "arch"))
        write(os.path.join(cls.build, "tests", "arch", "arch_include_dirs.txt"),
              "".join(sorted(set(dirs))))
        cls.table = write(os.path.join(root, "table.md"), cls.TABLE)
        commands = []
        for library, folder, name, text in cls.UNITS:
            source = os.path.join(root, folder, name)
            os.makedirs(os.path.dirname(source), exist_ok=True)
            write(source, text)
            obj = f"{folder}/CMakeFiles/{library}.dir/{name}.o"
            os.makedirs(os.path.join(cls.build, os.path.dirname(obj)), exist_ok=True)
            command = f"c++ -O1 -I {root}/runtime -o {obj} -c {source}"
            subprocess.run(command.split(), cwd=cls.build, check=True)
            commands.append({"directory": cls.build, "command": command, "file": source})
        write(os.path.join(cls.build, "compile_commands.json"), json.dumps(commands))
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

    def upward(self, listed, *extra, check="check_upward_symbols.py"):
        path = self.file("upward.txt", listed)
        return script(check, "--build", self.build, "--table", self.table, "--list", path,
                      *extra)

    def includes(self, listed, *extra):
        return self.upward(listed, "--source", self.root, *extra,
                           check="check_upward_includes.py")

    def written(self):
        """The list the last --write wrote, without its comment lines."""
        return "".join(line for line in read(os.path.join(self.root, "upward.txt")).splitlines(
            keepends=True) if not line.startswith("#")).lstrip("\n")

    def assert_upward_fails(self, rows, run=None):
        """Each (list text, message) row: the check fails on that list and prints the message."""
        for listed, text in rows:
            with self.subTest(listed=listed):
                code, out = (run or self.upward)(listed)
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
        self.assertIn("[psx_console -> fenwarp_upper]\nupper_call()\nupper_call_two()\n", listed)
        self.assertNotIn("shared_inline", listed)
        self.assertNotIn("puts", listed)
        self.assertNotIn("beside", listed)
        code, out = self.upward(listed)
        self.assertEqual(code, 0, out)

    def test_upward_list_may_only_shrink_with_the_code(self):
        group = "[psx_console -> fenwarp_upper]\n"
        rows = [(group + "upper_call()\n", "NEW call outside the layer order: psx_console -> "
                 "fenwarp_upper: upper_call_two()"),
                (group + "upper_call()\nupper_call_two()\ngone()\n",
                 "upward.txt:4: gone() (psx_console -> fenwarp_upper) is no longer a call outside "
                 "the layer order: delete"),
                ("upper_call()\n", "a line before any \"[name -> name]\"")]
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
    TABLE = LAYERED_TABLE

    def setUp(self):
        self.library_list(LAYERED_LIBRARIES)

    def test_each_layer_calls_only_the_ones_below(self):
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.written(),
                         "[fenwarp_gl -> fenwarp_debug_server]\ndebug_command()\n\n"
                         "[psx_console -> fenwarp_debug_server]\ndebug_command()\n\n"
                         "[psx_console -> fenwarp_gl]\ngl_draw()\n")
        self.assertIn("fenwarp_gl -> fenwarp_debug_server: 1 symbol(s) outside", out)
        self.assertIn("psx_console -> fenwarp_gl: 1 symbol(s) outside", out)
        code, out = self.upward(read(os.path.join(self.root, "upward.txt")))
        self.assertEqual(code, 0, out)
        self.assertIn("3 symbol(s) outside the declared edges, all on the list", out)

    def test_a_higher_layers_list_may_only_shrink_too(self):
        listed = ("[psx_console -> fenwarp_debug_server]\ndebug_command()\n"
                  "[psx_console -> fenwarp_gl]\ngl_draw()\n")
        rows = [(listed, "NEW call outside the layer order: fenwarp_gl -> fenwarp_debug_server: "
                 "debug_command()"),
                (listed + "[fenwarp_gl -> fenwarp_debug_server]\ndebug_command()\ngone()\n",
                 "upward.txt:7: gone() (fenwarp_gl -> fenwarp_debug_server) is no longer a call "
                 "outside the layer order: delete")]
        self.assert_upward_fails(rows)

    def test_a_layer_not_built_yet_is_skipped(self):
        self.library_list("".join(line + "\n" for line in LAYERED_LIBRARIES.splitlines()
                                  if not line.startswith("fenwarp_debug_server")))
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.written(), "[psx_console -> fenwarp_gl]\ngl_draw()\n")

    def test_loose_objects_keep_their_folder_in_the_layers(self):
        code, out = self.loose(3, allow="", records="")
        counted = sorted(tuple(line.split("\t")[::2]) for line in out.splitlines()
                         if line.count("\t") == 2)
        self.assertEqual(counted, [("debug", "g_debug_loose"), ("gl", "g_gl_loose"),
                                   ("psx/core", "g_console_loose")], out)
        self.assertEqual(code, 0, out)


class LayerOrderBuild(BuildCase):
    UNITS = LAYER_UNITS
    HEADERS = LAYER_HEADERS
    LIBRARIES = LAYER_LIBRARIES
    ROOTS = LAYER_ROOTS
    TABLE = LAYER_TABLE

    def test_symbols_resolved_upward_or_sideways_are_caught(self):
        code, out = self.upward("", "--write")
        self.assertEqual(code, 0, out)
        # The program resolves against what it links; the debug server calls down only.
        self.assertEqual(self.written(), "[fenwarp_gl -> fenwarp_side]\nside_call()\n\n"
                         "[psx_console -> fenwarp_gl]\ngl_draw()\n")
        self.assertIn("checked 4 libraries and 1 executables (6 objects)", out)
        code, out = self.upward("[psx_console -> fenwarp_gl]\ngl_draw()\n")
        self.assertEqual(code, 1, out)
        self.assertIn("NEW call outside the layer order: fenwarp_gl -> fenwarp_side: side_call()",
                      out)

    def test_an_upward_include_is_caught_file_by_file(self):
        code, out = self.includes("", "--write")
        self.assertEqual(code, 0, out)
        # The console's own recorder in the debug server's folder and the header-only table are
        # in order; the debug server's header is not.
        self.assertEqual(self.written(), "[psx_console -> fenwarp_debug_server]\n"
                         "runtime/psx/core/console.cpp -> runtime/debug/debug.h\n")
        rows = [line.split() for line in out.splitlines() if line.startswith("runtime/")]
        self.assertIn(["runtime/debug", "4", "3", "0", "0", "psx_console", "fenwarp_debug_server"],
                      rows)
        self.assertIn(["runtime/psx/core", "2", "3", "2", "1", "psx_console"], rows)
        code, out = self.includes(read(os.path.join(self.root, "upward.txt")))
        self.assertEqual(code, 0, out)
        self.assertIn("1 include(s) out of the layer order, all on the list", out)

    def test_the_include_list_may_only_shrink_with_the_code(self):
        group = "[psx_console -> fenwarp_debug_server]\n"
        rows = [("", "NEW include out of the layer order: runtime/psx/core/console.cpp -> "
                 "runtime/debug/debug.h (psx_console -> fenwarp_debug_server)"),
                (group + "runtime/psx/core/console.cpp -> runtime/debug/debug.h\n"
                 "runtime/gl/gl.cpp -> runtime/debug/debug.h\n",
                 "upward.txt:3: runtime/gl/gl.cpp -> runtime/debug/debug.h (psx_console -> "
                 "fenwarp_debug_server) is no longer an include out of the layer order: delete")]
        self.assert_upward_fails(rows, self.includes)


if __name__ == "__main__":
    unittest.main()
