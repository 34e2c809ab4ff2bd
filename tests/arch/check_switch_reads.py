#!/usr/bin/env python3
"""Every PSX_* and FENWARP_* environment variable is read through the switch registry.

Fails on a getenv, secure_getenv or SDL_getenv in the tree's C and C++ sources whose argument is
such a name, or is a variable that is not listed below as never holding one; on a row of
runtime/platform/platform_switches.def that no source reads; and on a run-time variable name
(PlatformEnvName::configured) outside the places listed below.
"""
import argparse
import pathlib
import re
import sys

SOURCES = ("runtime", "ui", "tools", "guest", "benchmarks", "fuzz", "tests")
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
# The registry's own reader.
READER = "runtime/platform/platform_env.cpp"
GOVERNED = re.compile(r'"(?:PSX|FENWARP)_[A-Za-z0-9_]*"')
CALL = re.compile(r"\b(?:std::)?(?:secure_getenv|SDL_getenv|getenv)\s*\(")

# getenv calls whose argument is a variable, each checked by hand never to hold a PSX_* or
# FENWARP_* name: (file, argument).
VARIABLE_READS = {
    ("runtime/platform/platform_fs.cpp", "variable"): "the XDG base folders",
    ("ui/screens/launcher_imgui.cpp", "name"): "the launcher's ZOV_* switches",
    ("ui/launcher/launcher_entry.cpp", "kLauncherNetplayLaunchEnv"): "RECOMP_NETPLAY_LAUNCH",
    ("tests/support/scoped_env.h", "name"): "saves a variable a test changes",
    ("tests/debug/debug_recorders_test.cpp", "name"): "saves a variable a test changes",
    ("tests/codegen_host/codegen_host_test.cpp", "name"): "saves a variable a test changes",
    ("tests/launcher/launcher_test.cpp", "kLauncherNetplayLaunchEnv"): "RECOMP_NETPLAY_LAUNCH",
}
# Variables the test harness sets for test binaries; the program never reads them.
HARNESS = {'"FENWARP_BINARY_DIR"', '"FENWARP_SOURCE_DIR"', '"FENWARP_FUZZ_ROUNDS"',
           '"FENWARP_FUZZ_SEED_OUT"', '"FENWARP_FUZZ_GATE_OUT"'}
HARNESS_FOLDERS = ("tests/", "fuzz/")
# Where a variable's name comes from the game configuration.
CONFIGURED = {
    "runtime/overlay/codegen_host/codegen_host_apply.cpp",
    "runtime/overlay/codegen_host/codegen_host_discovery.cpp",
    "tests/platform/switch_test.cpp",
}


def first_argument(text, start):
    depth, i = 1, start
    while i < len(text) and depth > 0:
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                break
        elif c == "," and depth == 1:
            break
        i += 1
    return text[start:i].strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    root = pathlib.Path(parser.parse_args().source)
    table = (root / "runtime/platform/platform_switches.def").read_text()
    rows = re.findall(r"^FENWARP_SWITCH\((\w+),", table, re.M)
    faults = []
    seen_variables = set()
    texts = {}
    for folder in SOURCES:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            texts[rel] = text
            if "PlatformEnvName::configured(" in text and rel not in CONFIGURED:
                faults.append(f"{rel}: a run-time variable name (PlatformEnvName::configured) "
                              "outside the places listed in check_switch_reads.py")
            if rel == READER:
                continue
            for match in CALL.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                arg = first_argument(text, match.end())
                if arg.startswith('"'):
                    if not GOVERNED.fullmatch(arg):
                        continue
                    if arg in HARNESS and rel.startswith(HARNESS_FOLDERS):
                        continue
                    faults.append(f"{rel}:{line}: getenv({arg}): read it through "
                                  "platform_env_raw() or the platform_env_* readers "
                                  "(platform/platform_env.h) and give it a row in "
                                  "runtime/platform/platform_switches.def")
                elif (rel, arg) in VARIABLE_READS:
                    seen_variables.add((rel, arg))
                else:
                    faults.append(f"{rel}:{line}: getenv({arg}) of a variable: read switches "
                                  "through platform/platform_env.h, or list this call in "
                                  "tests/platform/check_switch_reads.py if it never holds a "
                                  "PSX_* or FENWARP_* name")
    for stale in sorted(set(VARIABLE_READS) - seen_variables):
        if stale[0] in texts:
                faults.append(f"{stale[0]}: listed getenv({stale[1]}) is gone; drop it from the list")
    everything = "\n".join(t for rel, t in texts.items())
    for name in rows:
        if not re.search(r'"' + name + r'"', everything):
            faults.append(f"platform_switches.def: {name} has a row but no source reads it")
    for fault in faults:
        print(fault)
    print(f"{len(rows)} switches, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
