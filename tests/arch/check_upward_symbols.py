#!/usr/bin/env python3
"""The console's calls upward, symbol by symbol.

    check_upward_symbols.py --build DIR [--list FILE] [--write]

Collects the undefined symbols of psx_console's objects that an object of a library above the
console defines (a library that links psx_console, directly or through others, such as the OBJECT
libraries every executable of the console takes). Weak and COMDAT definitions and symbols no
library of the tree defines (the C library, SDL, OpenGL) are left out, and so are the generated
units and the stand-ins each executable chooses at link time. The list FILE (default
tests/arch/upward-symbols.txt) holds today's such symbols, grouped by the library defining them;
it may only shrink. The check fails on a symbol that is not on the list (a new upward call) and on
a line whose symbol is gone (delete the line, so the list shrinks with the code). --write
rewrites the list from the build.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

HEADER = """\
# The console's undefined symbols that a library above it defines, one per line (demangled),
# under a "[library]" line naming the library that defines them. This list may only shrink:
# tests/arch/check_upward_symbols.py fails on a symbol missing here and on a line whose symbol is
# gone. Rewrite it from a build with
#   python3 tests/arch/check_upward_symbols.py --build build --write
"""


def upward(build):
    """{library: {readable symbol}} of the console's undefined symbols defined above it."""
    libraries = arch_build.read_libraries(build)
    console = libraries[arch_build.CONSOLE]
    console_objects = arch_build.object_files(console)
    defined_here = set()
    for symbols in arch_build.nm(console_objects, "--defined-only").values():
        defined_here.update(name for name, kind in symbols if kind in arch_build.STRONG)
    wanted = set()
    for symbols in arch_build.nm(console_objects, "-u").values():
        wanted.update(name for name, _ in symbols)
    wanted -= defined_here
    found = {}
    for name in arch_build.above(libraries, arch_build.CONSOLE):
        objects = arch_build.object_files(libraries[name])
        for symbols in arch_build.nm(objects, "--defined-only").values():
            for symbol, kind in symbols:
                if symbol in wanted and kind in arch_build.STRONG:
                    found.setdefault(name, set()).add(symbol)
    readable = arch_build.demangle(s for symbols in found.values() for s in symbols)
    return {name: {readable[s] for s in symbols} for name, symbols in found.items()}


def read_list(path):
    """{(library, symbol): line number} of the list file."""
    entries = {}
    library = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("[") and text.endswith("]"):
                library = text[1:-1]
            else:
                entries[(library, text)] = number
    return entries


def write_list(path, found):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for name in sorted(found):
            f.write(f"\n[{name}]\n")
            for symbol in sorted(found[name]):
                f.write(symbol + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--list", default=os.path.join(HERE, "upward-symbols.txt"))
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    found = upward(args.build)
    for name in sorted(found):
        print(f"{name}: {len(found[name])} symbol(s) the console calls upward")
    if args.write:
        write_list(args.list, found)
        print(f"wrote {args.list}")
        return 0
    listed = read_list(args.list)
    now = {(name, symbol) for name, symbols in found.items() for symbol in symbols}
    new = sorted(now - listed.keys())
    gone = sorted(listed.keys() - now, key=listed.get)
    for name, symbol in new:
        print(f"NEW upward symbol: {symbol} (defined by {name}); call it through a registered "
              "table instead of linking up to it")
    for entry in gone:
        print(f"{args.list}:{listed[entry]}: {entry[1]} ({entry[0]}) is no longer an upward "
              "symbol: delete the line")
    if new or gone:
        print("after a deliberate change, rewrite the list with: python3 "
              "tests/arch/check_upward_symbols.py --build <build folder> --write")
        return 1
    print(f"{len(now)} upward symbol(s), all on the list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
