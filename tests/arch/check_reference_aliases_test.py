#!/usr/bin/env python3
"""The reference-alias check finds a second name given to an object at namespace scope, however it
is written, and leaves locals, members, comments and strings alone."""
import argparse
import pathlib
import subprocess
import sys
import tempfile

CASES = [
    # (file, source, passes, what the output names)
    ("runtime/a.cpp", "Rec g_rec;\nvoid f() { g_rec.flag = 1; }", True, ""),
    ("runtime/a.cpp", "namespace {\nconstexpr auto& flag = g_rec.flag;\n}", False,
     "runtime/a.cpp:2: 'flag' names g_rec.flag"),
    ("runtime/a.cpp", "static constexpr auto & flag =\n    g_rec.process.flag;", False,
     "runtime/a.cpp:1: 'flag' names g_rec.process.flag"),
    ("ui/b.cpp", "namespace x {\nnamespace {\nstatic auto& ring = g_rings.ring;\n}\n}", False,
     "ui/b.cpp:3: 'ring'"),
    ("runtime/c.h", "extern bool& g_on;\nbool& g_on = g_state.on;", False, "runtime/c.h:2: 'g_on'"),
    ("tools/d.cpp", "std::mutex& s_lock = s_queue.mutex;", False, "'s_lock' names s_queue.mutex"),
    ("tests/e.cpp", "auto& slot = g_table.slots[3];", False, "'slot' names g_table.slots[3]"),
    ("runtime/f.cpp", "#define flag g_rec.flag\nint f() { return flag; }", False,
     "runtime/f.cpp:1: 'flag' names g_rec.flag"),
    ("runtime/g.cpp", 'extern "C" {\nconstexpr auto& hits = g_stats.hits;\n}', False,
     "runtime/g.cpp:2: 'hits'"),
    # A function's own reference is a local; a member's is part of its class.
    ("runtime/h.cpp", "void f() {\n    auto& s = g_rec;\n    constexpr auto& n = g_rec.n;\n}", True,
     ""),
    ("runtime/i.cpp", "struct View {\n    int& n = g_rec.n;\n};", True, ""),
    ("runtime/j.cpp", "auto l = [] {\n    auto& s = g_rec.s;\n    return s;\n};", True, ""),
    ("runtime/k.cpp", "// constexpr auto& flag = g_rec.flag;\nconst char* t = \"auto& a = b.c;\";",
     True, ""),
    # A reference to an object made on the heap is that object's one name.
    ("runtime/l.cpp", "Queue& s_queue = *new Queue;", True, ""),
    ("runtime/m.cpp", "const Table& kTable = make_table();", True, ""),
    ("lib/n.cpp", "constexpr auto& flag = g_rec.flag;", True, ""),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    checker = parser.parse_args().checker
    failures = 0
    for rel, source, passes, named in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp, rel)
            path.parent.mkdir(parents=True)
            path.write_text(source + "\n")
            run = subprocess.run([sys.executable, "-B", checker, "--source", tmp],
                                 capture_output=True, text=True)
            ok = (run.returncode == 0) == passes and named in run.stdout
            if not ok:
                failures += 1
                print(f"FAIL {rel}: {source!r}: exit {run.returncode}\n{run.stdout}{run.stderr}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
