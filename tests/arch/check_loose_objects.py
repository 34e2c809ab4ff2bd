#!/usr/bin/env python3
"""The console's loose mutable objects, counted.

    check_loose_objects.py --build DIR [--source DIR] [--folder DIR] [--allow FILE]
                           [--records FILE] [--ceiling FILE] [--list]

Runs nm over the console's objects (psx_console's, the layers split out of it, and those of any
later library built from runtime/psx/ besides the ones that always stood apart) and counts the
objects of static storage they define in writable sections: nm kinds b, B, d and D, function-local
statics included; guard variables, vtables, typeinfo, the compiler's own temporaries (names with
a '.') and constant tables that only the loader writes (.data.rel.ro) left out. The records the
state lives in (--records, default runtime/psx/records.txt) and the objects that stay loose on
purpose (--allow, default runtime/psx/loose-objects.txt) are rows "name | text | owning
component", the component being the defining source's path under runtime/ without its
extension. The check prints the counts per folder and fails when the objects on neither list
outnumber the ceiling (default tests/arch/loose-objects-ceiling.txt), when a row names no object
any more or when an object is on both lists; below the ceiling it asks for the ceiling to be
lowered. --list prints every counted object on neither list with its folder.

--folder runtime/host counts a folder above the console instead: the objects compiled from its
sources into any library but the console's, against the folder's own lists (its records.txt and
loose-objects.txt) and its own ceiling (tests/arch/loose-objects-ceiling-host.txt).
"""
import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

LOOSE_KINDS = set("bBdD")
COMPILER_PREFIXES = ("_ZGV", "_ZTV", "_ZTI", "_ZTS")
# Constant tables with pointers in them are data to nm (the loader relocates them) but are
# read-only once the program runs: they hold no state.
READ_ONLY_SECTIONS = (".data.rel.ro", ".rodata")
# Libraries built from runtime/psx/ that were never part of the console.
APART = {"psx_disc", "psx_exe", "psx_memcard_file", "psx_card_service", "psx_bios_registry_empty"}
PSX_FOLDER = "runtime/psx"


def console_libraries(libraries):
    """psx_console, the libraries split out of it and the later libraries built from runtime/psx/,
    so that no object leaves the count by moving library."""
    layers = arch_build.layers(libraries)
    found = [libraries[name] for name in layers]
    for name, library in sorted(libraries.items()):
        if name in layers or name in APART:
            continue
        if library.source_dir == PSX_FOLDER or library.source_dir.startswith(PSX_FOLDER + "/"):
            found.append(library)
    return found


def folder_sources(libraries, folder, root):
    """{object: source} of the sources under `folder` that a library outside the console
    compiles, whichever library that is, so that no object leaves the count by moving library."""
    console = {library.name for library in console_libraries(libraries)}
    prefix = os.path.join(root, folder) + os.sep
    sources = {}
    for name, library in sorted(libraries.items()):
        if name in console:
            continue
        picked = [(obj, source) for obj, source in library.objects if source.startswith(prefix)]
        if picked:
            arch_build.object_files(library)
            sources.update(picked)
    return sources


def loose_objects(build, root, folder=None):
    """[(readable name, folder, source)] of every counted object: the console's, or those of
    `folder`'s sources."""
    libraries = arch_build.read_libraries(build)
    sources = {}
    if folder:
        sources = folder_sources(libraries, folder, root)
    else:
        for library in console_libraries(libraries):
            arch_build.object_files(library)
            sources.update(library.objects)
    raw = []
    for obj, symbols in arch_build.defined_objects(sorted(sources)).items():
        for name, kind, section in symbols:
            if (kind in LOOSE_KINDS and not section.startswith(READ_ONLY_SECTIONS)
                    and "." not in name and not name.startswith(COMPILER_PREFIXES)):
                raw.append((name, sources[obj]))
    readable = arch_build.demangle(name for name, _ in raw)
    return [(readable[name], arch_build.source_folder(source, root), source)
            for name, source in raw]


def component(source, root):
    """The owning component of a source: its path under runtime/ without the extension."""
    return os.path.splitext(os.path.relpath(source, os.path.join(root, "runtime")))[0]


def read_ceiling(path):
    for _, fields in arch_build.read_rows(path):
        return int(fields[0])
    arch_build.fail(f"{path} holds no ceiling")
    return 0


def read_list(path, what):
    """{(name, component): (path, row number)} of a list of "name | text | component" rows."""
    rows = {}
    for number, fields in arch_build.read_rows(path):
        if len(fields) != 3 or not all(fields):
            arch_build.fail(f"{path}:{number}: expected \"name | {what} | component\"")
        rows[(fields[0], fields[2])] = (path, number)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=ROOT)
    parser.add_argument("--folder")
    parser.add_argument("--allow")
    parser.add_argument("--records")
    parser.add_argument("--ceiling")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.source)
    folder = os.path.normpath(args.folder) if args.folder else os.path.join("runtime", "psx")
    suffix = f"-{os.path.basename(folder)}" if args.folder else ""
    args.allow = args.allow or os.path.join(root, folder, "loose-objects.txt")
    args.records = args.records or os.path.join(root, folder, "records.txt")
    args.ceiling = args.ceiling or os.path.join(HERE, f"loose-objects-ceiling{suffix}.txt")
    allowed = read_list(args.allow, "reason")
    records = read_list(args.records, "what it holds")
    for key in sorted(allowed.keys() & records.keys()):
        path, number = allowed[key]
        arch_build.fail(f"{path}:{number}: {key[0]} is listed as a record too")
    found = loose_objects(args.build, root, args.folder and folder)
    keyed = [(name, folder, source, (name, component(source, root)))
             for name, folder, source in found]
    outside = [(name, folder, source) for name, folder, source, key in keyed
               if key not in allowed and key not in records]
    totals = collections.Counter(folder for _, folder, _, _ in keyed)
    in_records = collections.Counter(folder for _, folder, _, key in keyed if key in records)
    loose = collections.Counter(folder for _, folder, _ in outside)
    print(f"{'folder':<16} {'objects':>8} {'records':>8} {'outside the lists':>18}")
    for folder in sorted(totals, key=lambda f: (-totals[f], f)):
        print(f"{folder:<16} {totals[folder]:>8} {in_records[folder]:>8} {loose[folder]:>18}")
    print(f"{'all':<16} {len(found):>8} {sum(in_records.values()):>8} {len(outside):>18}")
    if args.list:
        for name, folder, source in sorted(outside, key=lambda row: (row[1], row[2], row[0])):
            print(f"{folder}\t{os.path.relpath(source, root)}\t{name}")
    ceiling = read_ceiling(args.ceiling)
    present = {key for _, _, _, key in keyed}
    stale = sorted(place + (key,) for key, place in {**allowed, **records}.items()
                   if key not in present)
    for path, number, (name, owner) in stale:
        print(f"{path}:{number}: {name} is no loose object of {owner} any more: delete or "
              "correct the row")
    if len(outside) > ceiling:
        print(f"{len(outside)} loose objects outside the lists, more than the ceiling "
              f"{ceiling} ({args.ceiling}): put the new state into its component's record "
              "(--list shows them all)")
        return 1
    if len(outside) < ceiling:
        print(f"note: {len(outside)} loose objects outside the lists, below the ceiling "
              f"{ceiling}: lower the ceiling in {args.ceiling} to {len(outside)}")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
