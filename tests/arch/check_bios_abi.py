#!/usr/bin/env python3
"""The data the BIOS unit reads and writes: its undefined symbols that are objects.

    check_bios_abi.py --build DIR --unit ARCHIVE [--list FILE] [--write]

Takes the undefined symbols of the built BIOS unit (the generated translation units in ARCHIVE)
and keeps those that the console, or a library above it linked into every console program,
defines as data (global nm kinds B, D, R, also weak or unique objects), not functions. The
result must equal the checked-in list FILE (default tests/arch/bios-abi.txt): generated code
reaches these objects by name and type, so none may be renamed, moved into a record or dropped.
--write rewrites the list from the build.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

DATA_KINDS = set("BDRVu")

HEADER = """\
# The objects the generated BIOS unit reads or writes by name (its undefined data symbols), one
# per line. Generated code depends on each name and type: tests/arch/check_bios_abi.py fails when
# the built unit's set differs. Rewrite it from a build, after a deliberate change of the guest
# ABI, with
#   python3 tests/arch/check_bios_abi.py --build build \\
#       --unit build/generated/libbios_openbios.a --write
"""


def unit_undefined(archive):
    out = subprocess.run(["nm", "-A", "-P", "-u", archive], check=True, capture_output=True,
                         text=True).stdout
    return {line.rpartition(": ")[2].split()[0] for line in out.splitlines() if ": " in line}


def data_symbols(build, archive):
    wanted = unit_undefined(archive)
    libraries = arch_build.read_libraries(build)
    data = set()
    for name in [arch_build.CONSOLE, *arch_build.above(libraries, arch_build.CONSOLE)]:
        objects = arch_build.object_files(libraries[name])
        for symbols in arch_build.nm(objects, "--defined-only").values():
            data.update(name for name, kind in symbols if name in wanted and kind in DATA_KINDS)
    readable = arch_build.demangle(data)
    return sorted(readable[name] for name in data)


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--unit", required=True)
    parser.add_argument("--list", default=os.path.join(HERE, "bios-abi.txt"))
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    found = data_symbols(args.build, args.unit)
    if args.write:
        with open(args.list, "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(name + "\n" for name in found))
        print(f"wrote {len(found)} object(s) to {args.list}")
        return 0
    listed = read_list(args.list)
    missing = sorted(set(found) - set(listed))
    gone = sorted(set(listed) - set(found))
    for name in missing:
        print(f"the BIOS unit now reaches {name}, which {args.list} does not list")
    for name in gone:
        print(f"the BIOS unit no longer reaches {name}, which {args.list} lists: was it renamed, "
              "retyped or moved into a record?")
    if missing or gone:
        return 1
    print(f"the BIOS unit reaches the {len(found)} listed object(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
