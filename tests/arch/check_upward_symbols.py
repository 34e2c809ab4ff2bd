#!/usr/bin/env python3
"""Every library's and executable's calls outside its layer, symbol by symbol.

    check_upward_symbols.py --build DIR [--table README] [--list FILE] [--write]

Runs nm over the objects of every static and OBJECT library and every executable the build
defines and follows each undefined symbol to the targets whose objects define it (strong
definitions only: weak and COMDAT copies are the linker's choice, and a symbol no target defines
comes from the C library, SDL or OpenGL). A symbol is resolved downward when one of its definers
is below its caller in the declared edges: for a library of runtime/README.md's tables, what its
"Links to" column names, and so on down; for every other target (the tools, tests and generated
units), what it links in the build. Any other definer is above or beside the caller, and the
symbol is a call outside the layer order. The list FILE (default tests/arch/upward-symbols.txt)
holds today's such calls under "[caller -> definer]" lines (the definer is the libraries that
define the symbol, or "an executable" for a hole that each program fills at link time); it may
only shrink. The check fails on a call that is not on the list and on a line whose call is gone
(delete the line, so the list shrinks with the code). --write rewrites the list from the build.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

AN_EXECUTABLE = "an executable"
HEADER = """\
# The undefined symbols of a library or executable that only a target neither below it in the
# declared layer order (runtime/README.md's "Links to" columns) nor linked by it defines: one per
# line (demangled), under a "[caller -> definer]" line. This list may only shrink:
# tests/arch/check_upward_symbols.py fails on a symbol missing here and on a line whose symbol is
# gone. Rewrite it from a build with
#   python3 tests/arch/check_upward_symbols.py --build build --write
"""


def strong_symbols(objects, *flags):
    """{object: set of symbols} through nm; with --defined-only, the strong definitions."""
    found = {}
    for obj, symbols in arch_build.nm(objects, *flags).items():
        found[obj] = {name for name, kind in symbols
                      if "-u" in flags or kind in arch_build.STRONG}
    return found


def outside_calls(build, table):
    """({(caller, definer): {readable symbol}}, targets checked): each target's undefined
    symbols that no target below it defines, grouped by what defines them."""
    targets = {name: target for name, target in arch_build.read_targets(build).items()
               if target.objects}
    objects = [obj for target in targets.values() for obj in arch_build.object_files(target)]
    owner = {obj: name for name, target in targets.items() for obj, _ in target.objects}
    defined = strong_symbols(objects, "--defined-only")
    undefined = strong_symbols(objects, "-u")
    definers = {}
    for obj, symbols in defined.items():
        for symbol in symbols:
            definers.setdefault(symbol, set()).add(owner[obj])
    graph = arch_build.declared_edges(targets, table)
    found = {}
    for name, target in targets.items():
        own = set().union(*(defined[obj] for obj, _ in target.objects))
        wanted = set().union(*(undefined[obj] for obj, _ in target.objects)) - own
        below = arch_build.reach(graph, name)
        for symbol in wanted:
            by = definers.get(symbol, set())
            if not by or by & below:
                continue
            libraries = sorted(n for n in by if targets[n].kind != arch_build.EXECUTABLE)
            key = (name, " ".join(libraries) or AN_EXECUTABLE)
            found.setdefault(key, set()).add(symbol)
    readable = arch_build.demangle(s for symbols in found.values() for s in symbols)
    calls = {key: {readable[s] for s in symbols} for key, symbols in found.items()}
    return calls, targets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--table", default=arch_build.LAYER_TABLE)
    parser.add_argument("--list", default=os.path.join(HERE, "upward-symbols.txt"))
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    calls, targets = outside_calls(args.build, args.table)
    executables = sum(target.kind == arch_build.EXECUTABLE for target in targets.values())
    objects = sum(len(target.objects) for target in targets.values())
    print(f"checked {len(targets) - executables} libraries and {executables} executables "
          f"({objects} objects) against the layer order of {os.path.basename(args.table)}")
    return arch_build.shrinking_list(
        args.list, calls, args.write, HEADER, "symbol(s) outside the declared edges",
        lambda caller, definer, symbol: (
            f"NEW call outside the layer order: {caller} -> {definer}: {symbol}; call it through "
            "a table registered from above, or link (and declare) what defines it"),
        "a call outside the layer order", os.path.basename(__file__))


if __name__ == "__main__":
    sys.exit(main())
