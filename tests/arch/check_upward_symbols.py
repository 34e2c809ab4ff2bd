#!/usr/bin/env python3
"""The console's calls upward, symbol by symbol.

    check_upward_symbols.py --build DIR [--list FILE] [--write]

Collects the undefined symbols of psx_console's objects that an object of a library above the
console defines (a library that links psx_console, directly or through others, such as the OBJECT
libraries every executable of the console takes). The libraries split out of the console are
layers above it in a fixed order (psx_console, fenwarp_gl, fenwarp_debug_server; one that does not
exist yet is skipped), and each layer is checked the same way: its undefined symbols that a later
layer or a library above it defines. Weak and COMDAT definitions and symbols no library of the
tree defines (the C library, SDL, OpenGL) are left out, and so are the generated units and the
stand-ins each executable chooses at link time. The list FILE (default
tests/arch/upward-symbols.txt) holds today's such symbols, grouped by the library defining them
("[library]" for the console's calls, "[layer -> library]" for a higher layer's); it may only
shrink. The check fails on a symbol that is not on the list (a new upward call) and on a line
whose symbol is gone (delete the line, so the list shrinks with the code). --write rewrites the
list from the build.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

HEADER = """\
# The console's undefined symbols that a library above it defines, one per line (demangled),
# under a "[library]" line naming the library that defines them; a library split out of the
# console has its own under "[layer -> library]". This list may only shrink:
# tests/arch/check_upward_symbols.py fails on a symbol missing here and on a line whose symbol is
# gone. Rewrite it from a build with
#   python3 tests/arch/check_upward_symbols.py --build build --write
"""


def upward(build):
    """{(layer, library): {readable symbol}}: each layer's undefined symbols defined above it."""
    libraries = arch_build.read_libraries(build)
    layers = arch_build.layers(libraries)
    strong = {}

    def defined(name):
        """The strong definitions of a library's objects, read once per library."""
        if name not in strong:
            objects = arch_build.object_files(libraries[name])
            strong[name] = {symbol for symbols in arch_build.nm(objects, "--defined-only").values()
                            for symbol, kind in symbols if kind in arch_build.STRONG}
        return strong[name]

    found = {}
    for at, layer in enumerate(layers):
        wanted = set()
        for symbols in arch_build.nm(arch_build.object_files(libraries[layer]), "-u").values():
            wanted.update(name for name, _ in symbols)
        wanted -= defined(layer)
        higher = set(layers[at + 1:]) | set(arch_build.above(libraries, layer))
        for name in sorted(higher):
            calls = wanted & defined(name)
            if calls:
                found.setdefault((layer, name), set()).update(calls)
    readable = arch_build.demangle(s for symbols in found.values() for s in symbols)
    return {key: {readable[s] for s in symbols} for key, symbols in found.items()}


def describe(layer, library):
    """(layer, library) as the list's group lines and the messages name it."""
    if layer == arch_build.CONSOLE:
        return library
    return f"{layer} -> {library}"


def read_list(path):
    """{(layer, library, symbol): line number} of the list file."""
    entries = {}
    key = (arch_build.CONSOLE, None)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("[") and text.endswith("]"):
                layer, arrow, library = text[1:-1].partition("->")
                key = (layer.strip(), library.strip()) if arrow else (arch_build.CONSOLE,
                                                                       layer.strip())
            else:
                entries[(*key, text)] = number
    return entries


def ordered(found):
    """The (layer, library) keys of `found`, the console's first, each layer's by library."""
    order = {name: at for at, name in enumerate(arch_build.LAYERS)}
    return sorted(found, key=lambda key: (order[key[0]], key[1]))


def write_list(path, found):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for layer, library in ordered(found):
            f.write(f"\n[{describe(layer, library)}]\n")
            for symbol in sorted(found[(layer, library)]):
                f.write(symbol + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--list", default=os.path.join(HERE, "upward-symbols.txt"))
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    found = upward(args.build)
    for layer, library in ordered(found):
        caller = "the console" if layer == arch_build.CONSOLE else layer
        print(f"{library}: {len(found[(layer, library)])} symbol(s) {caller} calls upward")
    if args.write:
        write_list(args.list, found)
        print(f"wrote {args.list}")
        return 0
    listed = read_list(args.list)
    now = {(*key, symbol) for key, symbols in found.items() for symbol in symbols}
    new = sorted(now - listed.keys())
    gone = sorted(listed.keys() - now, key=listed.get)
    for layer, library, symbol in new:
        caller = "" if layer == arch_build.CONSOLE else f", called by {layer}"
        print(f"NEW upward symbol: {symbol} (defined by {library}{caller}); call it through a "
              "registered table instead of linking up to it")
    for layer, library, symbol in gone:
        print(f"{args.list}:{listed[(layer, library, symbol)]}: {symbol} "
              f"({describe(layer, library)}) is no longer an upward symbol: delete the line")
    if new or gone:
        print("after a deliberate change, rewrite the list with: python3 "
              "tests/arch/check_upward_symbols.py --build <build folder> --write")
        return 1
    print(f"{len(now)} upward symbol(s), all on the list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
