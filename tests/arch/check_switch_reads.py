#!/usr/bin/env python3
"""Every PSX_* and FENWARP_* environment variable is read through its row's accessor.

    check_switch_reads.py --source DIR [--remaining FILE] [--list]

Each row of runtime/platform/platform_switches.def has an accessor, fenwarp_switch::NAME()
(platform/platform_switch_read.h), that parses, defaults and keeps the value as the row says.
Outside runtime/platform/ the check fails on:
- in the program's sources, a string that is exactly a listed name (a name handed to
  platform_env_raw(), getenv(), a wrapper of them or a constant that ends up in one), except as
  the name a setenv() or unsetenv() writes or a table of names written for a child process;
  in the tests, a listed name handed to a reader (a comment may name one);
- a getenv, secure_getenv or SDL_getenv whose argument is such a name, or is a variable that is
  not listed below as never holding one;
- a row of the table that no source reads;
- a run-time variable name (PlatformEnvName::configured) outside the places listed below.
A raw read that must stay is listed in --remaining (default
tests/arch/switch-reads-remaining.txt, rows "path NAME count" and the reason): one that a row's
accessor cannot give, such as a variable two places read by different rules. A read beyond the
list fails, and so does a row of it that no longer matches (drop or lower it). A code
that names a switch without reading it (a settings-file key, a decision's reason, the default of
a configured variable name) uses its name constant fenwarp_switch_name::NAME. --list prints the
raw reads the tree has now.
"""
import argparse
import collections
import pathlib
import re
import sys

SOURCES = ("runtime", "ui", "tools", "guest", "benchmarks", "fuzz", "tests")
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
# The registry and its readers.
PLATFORM = "runtime/platform/"
TESTS = ("tests/",)
GOVERNED = re.compile(r'"(?:PSX|FENWARP)_[A-Za-z0-9_]*"')
NAME_LITERAL = re.compile(r'"((?:PSX|FENWARP)_[A-Za-z0-9_]*)"')
CALL = re.compile(r"\b(?:std::)?(?:secure_getenv|SDL_getenv|getenv)\s*\(")
# The readers the registry is built on; a test hands them only names of its own.
READER_CALL = re.compile(
    r"\b(?:platform_env_(?:raw|get|string|int|double|flag)|(?:std::)?(?:secure_getenv|SDL_getenv|"
    r"getenv))\s*\(\s*$")
WRITE_CALL = re.compile(r"\b(?:setenv|unsetenv)\s*\(\s*$")
ACCESSOR = r"fenwarp_switch(?:_name)?::"
REMAINING = pathlib.Path(__file__).resolve().parent / "switch-reads-remaining.txt"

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
# The registry's own readers of the environment.
READERS = {"runtime/platform/platform_env.cpp", "runtime/platform/platform_switch_read.cpp"}
# Variables the test harness sets for test binaries; the program never reads them.
HARNESS = {'"FENWARP_BINARY_DIR"', '"FENWARP_SOURCE_DIR"', '"FENWARP_FUZZ_ROUNDS"',
           '"FENWARP_FUZZ_SEED_OUT"', '"FENWARP_FUZZ_GATE_OUT"'}
HARNESS_FOLDERS = ("tests/", "fuzz/")
# Tables of the names the program writes into another process's environment.
WRITTEN = {"runtime/overlay/overlay_child_environment.h"}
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


def raw_reads(rel, text, rows):
    """Counter of listed names this file reads other than through their accessor."""
    found = collections.Counter()
    if rel.startswith(PLATFORM) or rel in WRITTEN:
        return found
    for match in NAME_LITERAL.finditer(text):
        name = match.group(1)
        if name not in rows:
            continue
        line_start = text.rfind("\n", 0, match.start()) + 1
        code = text[line_start:match.start()].split("//")[0]
        if len(code) < match.start() - line_start and code.count('"') % 2 == 0:
            continue  # a comment naming the switch
        before = text[max(0, match.start() - 80):match.start()]
        if WRITE_CALL.search(before):
            continue
        if rel.startswith(TESTS) and not READER_CALL.search(before):
            continue
        found[name] += 1
    return found


def read_remaining(path):
    remaining = {}
    if not path.is_file():
        return remaining
    for line in path.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        rel, name, count = line.split(maxsplit=3)[:3]  # the rest of the line is the reason
        remaining[(rel, name)] = int(count)
    return remaining


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--remaining", default=str(REMAINING))
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    root = pathlib.Path(args.source)
    table = (root / "runtime/platform/platform_switches.def").read_text()
    rows = re.findall(r"^FENWARP_SWITCH\((\w+),", table, re.M)
    listed = set(rows)
    faults = []
    seen_variables = set()
    texts = {}
    reads = {}
    for folder in SOURCES:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            texts[rel] = text
            for name, count in raw_reads(rel, text, listed).items():
                reads[(rel, name)] = count
            if "PlatformEnvName::configured(" in text and rel not in CONFIGURED:
                faults.append(f"{rel}: a run-time variable name (PlatformEnvName::configured) "
                              "outside the places listed in check_switch_reads.py")
            if rel in READERS:
                continue
            for match in CALL.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                arg = first_argument(text, match.end())
                if arg.startswith('"'):
                    if not GOVERNED.fullmatch(arg):
                        continue
                    if arg in HARNESS and rel.startswith(HARNESS_FOLDERS):
                        continue
                    faults.append(f"{rel}:{line}: getenv({arg}): read it through its accessor "
                                  "fenwarp_switch::NAME() (platform/platform_switch_read.h) and "
                                  "give it a row in runtime/platform/platform_switches.def")
                elif (rel, arg) in VARIABLE_READS:
                    seen_variables.add((rel, arg))
                else:
                    faults.append(f"{rel}:{line}: getenv({arg}) of a variable: read switches "
                                  "through their accessors (platform/platform_switch_read.h), or "
                                  "list this call in tests/arch/check_switch_reads.py if it never "
                                  "holds a PSX_* or FENWARP_* name")
    if args.list:
        for (rel, name), count in sorted(reads.items()):
            print(f"{rel} {name} {count}")
        return 0
    remaining = read_remaining(pathlib.Path(args.remaining))
    for key, count in sorted(reads.items()):
        allowed = remaining.get(key, 0)
        if count > allowed:
            faults.append(f"{key[0]}: reads {key[1]} by its name {count} time(s), "
                          f"{allowed} on the list of raw reads that must stay: read it through "
                          f"fenwarp_switch::{key[1]}() (platform/platform_switch_read.h)")
    for key, count in sorted(remaining.items()):
        if reads.get(key, 0) < count:
            faults.append(f"{args.remaining}: {key[0]} {key[1]} {count} is more than the "
                          f"tree's {reads.get(key, 0)}: lower or drop the row")
    for stale in sorted(set(VARIABLE_READS) - seen_variables):
        if stale[0] in texts:
            faults.append(f"{stale[0]}: listed getenv({stale[1]}) is gone; drop it from the list")
    everything = "\n".join(texts.values())
    for name in rows:
        if not re.search(r'"' + name + r'"|' + ACCESSOR + name + r"\b", everything):
            faults.append(f"platform_switches.def: {name} has a row but no source reads it")
    folders = collections.Counter()
    for (rel, _), count in reads.items():
        folders["/".join(rel.split("/")[:2])] += count
    for folder, count in sorted(folders.items()):
        print(f"{folder}: {count} raw read(s) left")
    for fault in faults:
        print(fault)
    print(f"{len(rows)} switches, {sum(reads.values())} raw read(s) left, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
