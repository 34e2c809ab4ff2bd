#!/usr/bin/env python3
"""The switch-read check refuses reads of PSX_*/FENWARP_* names other than through their
accessors, reads beyond the list of remaining ones, and stale rows."""
import argparse
import pathlib
import subprocess
import sys
import tempfile

TABLE = 'FENWARP_SWITCH(PSX_KNOWN, kFlag, "off", kEnvironment, kFirstUse, kForget, "x",\n    "y")\n'

CASES = [
    # (file, source, remaining list, passes, what the output names)
    ("runtime/a.cpp", "bool f() { return fenwarp_switch::PSX_KNOWN(); }", "", True, ""),
    ("runtime/a.cpp", 'int f() { return platform_env_flag("PSX_KNOWN", false); }', "", False,
     "runtime/a.cpp: reads PSX_KNOWN by its name 1 time(s), 0 on the list"),
    ("runtime/a.cpp", 'constexpr const char* kName = "PSX_KNOWN";', "", False,
     "runtime/a.cpp: reads PSX_KNOWN"),
    ("runtime/a.cpp", 'bool on = my_flag("PSX_KNOWN");', "runtime/a.cpp PSX_KNOWN 1", True, ""),
    ("runtime/a.cpp", 'bool on = my_flag("PSX_KNOWN") || my_flag("PSX_KNOWN");',
     "runtime/a.cpp PSX_KNOWN 1", False, "reads PSX_KNOWN by its name 2 time(s), 1 on the list"),
    ("runtime/a.cpp", "bool f() { return fenwarp_switch::PSX_KNOWN(); }",
     "runtime/a.cpp PSX_KNOWN 1", False, "runtime/a.cpp PSX_KNOWN 1 is more than the tree's 0"),
    ("runtime/a.cpp", 'void f() { setenv("PSX_KNOWN", "1", 1); fenwarp_switch::PSX_KNOWN(); }', "",
     True, ""),
    ("runtime/platform/p.cpp", 'const char* k = "PSX_KNOWN";', "", True, ""),
    ("runtime/a.cpp", '// Reads "PSX_KNOWN" once.\nbool f() { return fenwarp_switch::PSX_KNOWN(); }', "",
     True, ""),
    ("runtime/a.cpp", 'f("a//b", "PSX_KNOWN");', "", False, "runtime/a.cpp: reads PSX_KNOWN"),
    ("tests/t.cpp", 'ScopedEnv on("PSX_KNOWN", "1"); fenwarp_switch::PSX_KNOWN();', "", True, ""),
    ("tests/t.cpp", 'auto v = platform_env_raw("PSX_KNOWN");', "", False,
     "tests/t.cpp: reads PSX_KNOWN"),
    ("runtime/a.cpp", 'const char* v = std::getenv("PSX_KNOWN");', "runtime/a.cpp PSX_KNOWN 1",
     False, "runtime/a.cpp:1"),
    ("ui/b.cpp", 'const char* v = getenv("FENWARP_OTHER");', "", False, "ui/b.cpp:1"),
    ("tools/c.cpp", 'const char* v = SDL_getenv("PSX_OTHER"); fenwarp_switch::PSX_KNOWN();', "",
     False, "tools/c"),
    ("runtime/d.cpp", 'const char* v = secure_getenv( "PSX_OTHER" ); fenwarp_switch::PSX_KNOWN();',
     "", False, "runtime/d"),
    ("runtime/e.cpp", 'constexpr const char* k = "PSX_OTHER";\nauto v = std::getenv(k);', "", False,
     "runtime/e.cpp:2"),
    ("runtime/f.cpp", 'auto v = std::getenv("HOME"); auto w = fenwarp_switch::PSX_KNOWN();', "",
     True, ""),
    ("tests/g.cpp", 'auto v = std::getenv("FENWARP_BINARY_DIR"); fenwarp_switch::PSX_KNOWN();', "",
     True, ""),
    ("runtime/h.cpp", 'auto v = std::getenv("FENWARP_BINARY_DIR"); fenwarp_switch::PSX_KNOWN();',
     "", False, "runtime/h"),
    ("runtime/i.cpp", 'auto v = std::getenv("HOME");', "", False, "PSX_KNOWN has a row but no"),
    ("runtime/j.cpp", "fenwarp_switch::PSX_KNOWN(); g(PlatformEnvName::configured(n));", "", False,
     "runtime/j.cpp: a run-time variable name"),
    ("runtime/k.cpp", 'if (key == fenwarp_switch_name::PSX_KNOWN) f();', "", True, ""),
    ("runtime/a.cpp", 'bool on = my_flag("PSX_KNOWN");', "runtime/a.cpp PSX_KNOWN 1 read two ways",
     True, ""),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    checker = parser.parse_args().checker
    failures = 0
    for rel, source, remaining, passes, named in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            table = root / "runtime/platform/platform_switches.def"
            table.parent.mkdir(parents=True)
            table.write_text(TABLE)
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(source + "\n")
            listing = root / "remaining.txt"
            listing.write_text(remaining + "\n")
            run = subprocess.run([sys.executable, "-B", checker, "--source", tmp, "--remaining",
                                  str(listing)], capture_output=True, text=True, check=False)
            ok = (run.returncode == 0) == passes and named in run.stdout
            if not ok:
                failures += 1
                print(f"FAIL {rel}: {source!r}: exit {run.returncode}\n{run.stdout}")
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
